import {useEffect} from 'react';
import {isDeepEqual} from '../../base/merge.ts';
import {clientDetailsFill} from '../core/certificateModule.ts';
import type {ClientRow} from './ClientDetailsSection.tsx';

// What every certificate's details step does with its client: the first
// choice writes the client and its printed block, a report that names a
// client but holds none of its details gets them once the clients are known,
// and a new report is guided to its client and then to its address.

type Report = Record<string, unknown> | null | undefined;
type Update = (patch: Record<string, unknown>) => unknown;

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** The client block a certificate prints, taken from the chosen client row. */
export function certificateClientBlock(client: ClientRow) {
  return {
    name: client.name ?? '',
    address: client.address ?? '',
    postcode: client.postcode ?? '',
    telNo: client.phone ?? '',
    contractorRefNo: client.contractorRefNo ?? '',
  };
}

export interface ClientSelectionOptions {
  report: Report;
  clients: readonly ClientRow[];
  /** The client list has been read, so a missing client is really missing. */
  clientsLoaded: boolean;
  updateReport: Update;
  /** True while the step takes no input. */
  disabled: boolean;
  /** Keep the refill back as well while the step takes no input (the report's own lock always does). */
  refillOnlyWhenEditable?: boolean;
}

export interface ClientSelection {
  clientId: string;
  selectedClient: ClientRow | null;
  chooseClient: (id: string, row?: ClientRow) => void;
  showClientGuidance: boolean;
  showInstallationGuidance: boolean;
}

export function useClientSelection({
  report,
  clients,
  clientsLoaded,
  updateReport,
  disabled,
  refillOnlyWhenEditable = false,
}: ClientSelectionOptions): ClientSelection {
  const clientId = text(report?.clientId);
  const selectedClient = clients.find((c) => c.id === clientId) ?? null;

  const chooseClient = (id: string, row?: ClientRow) => {
    const client = row ?? clients.find((c) => c.id === id);
    void updateReport(client ? {clientId: id, 'part1_details.clientDetails': certificateClientBlock(client)} : {clientId: id});
  };

  const holdRefill = refillOnlyWhenEditable && disabled;
  const part1 = report?.part1_details;
  useEffect(() => {
    if (!clientsLoaded || holdRefill) return;
    const fill = clientDetailsFill(report ?? null, clients);
    if (fill && !isDeepEqual((part1 as {clientDetails?: unknown} | null | undefined)?.clientDetails, fill['part1_details.clientDetails'])) {
      void updateReport(fill);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clientsLoaded, clients, clientId, part1, holdRefill]);

  const isNew = !report?.id;
  return {
    clientId,
    selectedClient,
    chooseClient,
    showClientGuidance: isNew && !clientId && !disabled,
    showInstallationGuidance: isNew && !!clientId && !text(report?.siteAddress).trim() && !disabled,
  };
}
