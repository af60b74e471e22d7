import {useCallback, useEffect, useMemo, useRef, useState, type ReactNode} from 'react';
import {useQuery} from '@rocicorp/zero/react';
import {LightbulbIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {REVIEW_SYNC_CONFLICTS_EVENT} from '../../auth/syncEvents.ts';
import {cloneJson, type PlainObject} from '../../base/merge.ts';
import {namedQueries} from '../../data/queries.ts';
import type {RowOperation} from '../../data/rowOperation.ts';
import {applyReportPatch} from '../../domain/reportPatch.ts';
import {useIsSyncSafe} from '../../platform/networkState.ts';
import {useNavigate, usePath} from '../../platform/router.tsx';
import {ScheduleGrid} from '../../schedules/grid/ScheduleGrid.tsx';
import {useGridTheme, type GridThemeVariant} from '../../schedules/grid/gridTheme.ts';
import type {GridChange, GridRow} from '../../schedules/grid/types.ts';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Textarea} from '../../ui/textarea.tsx';
import {toast} from '../../ui/toast.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {CertificateLoadingSkeleton} from '../frame/CertificateLoadingSkeleton.tsx';
import {notifyTechnicalContentReadOnly} from '../frame/notifyTechnicalContentReadOnly.tsx';
import {usePermissions} from '../kit/usePermissions.tsx';
import {ClientDetailsSection, type ClientRow} from '../sections/ClientDetailsSection.tsx';
import {ContractorDetailsSection} from '../sections/ContractorDetailsSection.tsx';
import {InstallationDetailsSection} from '../sections/InstallationDetailsSection.tsx';
import {SignAsPicker} from '../signing/SignAsPicker.tsx';
import {applyOptimisticPatches, dropSettledPatches, patchesWithOperations, patchKey, rollbackPatches, type LightingPatches} from './lightingPatches.ts';
import {
  buildAddFittings,
  buildDeclarationEdit,
  buildFittingFieldEdit,
  buildGridEdit,
  buildHeaderEdit,
  buildNewLogbook,
  buildPhotoUpdate,
  buildRepair,
  buildResultChange,
  buildRetireFitting,
  buildSignature,
  buildStartVisit,
  buildVisitDetailEdit,
  createRepairForm,
  createUnsavedLogbook,
  MAX_FITTINGS_PER_ADD,
  sortVisitsNewestFirst,
  type LogbookActor,
  type LogbookBuild,
  type UnsavedLogbook,
} from './logbookOperations.ts';
import {
  createLogbookSystemDetails,
  DECLARATION_TEXT,
  deriveFaultClosure,
  FITTING_FIELDS,
  LIGHTING_CHECK_OUTCOMES,
  LIGHTING_RESULT_OUTCOMES,
  lightingOutcomeLabel,
  pendingLogbookEntries,
  sortFittings,
  sortResultsByFittings,
  summariseResults,
  syncAlertText,
  SYSTEM_DETAIL_FIELDS,
  VISIT_DETAIL_FIELDS,
  type ELFittingDetails,
  type ELLightingAsset,
  type ELLightingFault,
  type ELLightingRepair,
  type ELLightingResult,
  type ELLogbook,
  type ELLogbookVisit,
  type ELRepairDetails,
  type ELResultDetails,
  type ELVisitDeclaration,
  type ELVisitDetails,
  type LightingPhotoRef,
} from './logbookRules.ts';
import {useLightingRows, useLightingWrites} from './useLightingData.ts';
import {LightingPhotoAttachments, useRequeueLightingPhotos} from './LightingPhotos.tsx';
import {VisitActions} from './VisitActions.tsx';

// The emergency lighting logbook: the list of sites, a site's register of
// fittings with its visits and faults, and one visit's results. Every write
// goes through one ordered chain and shows at once as an optimistic patch.

const REPORT_TYPE = 'Emergency Lighting Logbook';
const LIST_PATH = '/emergency-lighting/logbooks';
const GRID_VIEWPORT_OFFSET = 260;

type HeaderRecord = ELLogbook | ELLogbookVisit | UnsavedLogbook;

/** The route: a fresh screen per account, redrawn on every change of location. */
export function ELLogbookRoute() {
  const {user} = useAuth();
  const path = usePath();
  return <ELLogbookScreen key={`${user?.companyId ?? ''}:${user?.id ?? ''}`} path={path} />;
}

export function LogbookSection({title, children}: {title: string; children?: ReactNode}) {
  return (
    <section className="rounded-xl border bg-card p-4" aria-label={title}>
      <h2 className="mb-3 text-base font-semibold">{title}</h2>
      {children}
    </section>
  );
}

let fieldCounter = 0;
function useFieldId(): string {
  const ref = useRef<string | null>(null);
  ref.current ??= `logbook-field-${++fieldCounter}`;
  return ref.current;
}

export function LogbookField({
  label,
  value,
  onChange,
  disabled = false,
  options,
  type = 'text',
  date = false,
  multiline = false,
}: {
  label: string;
  value: string | null | undefined;
  onChange: (value: string) => void;
  disabled?: boolean;
  options?: readonly string[];
  /** Dates ('date', or the `date` flag) are typed and shown as dd/MM/yyyy through the kit's picker. */
  type?: 'text' | 'date' | 'time';
  date?: boolean;
  multiline?: boolean;
}) {
  const id = useFieldId();
  const shown = value ?? '';
  let control: ReactNode;
  if (options) {
    control = (
      <select
        id={id}
        className="h-9 w-full rounded-md border bg-background px-2 text-sm"
        value={shown}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
      >
        {options.map((option) => (
          <option key={option} value={option}>
            {lightingOutcomeLabel(option)}
          </option>
        ))}
      </select>
    );
  } else if (date || type === 'date') {
    control = <DatePicker id={id} value={shown} onChange={(next) => onChange(next ?? '')} disabled={disabled} />;
  } else if (multiline) {
    control = <Textarea id={id} rows={3} value={shown} disabled={disabled} onChange={(event) => onChange(event.target.value)} />;
  } else {
    control = <Input id={id} type={type} value={shown} disabled={disabled} onChange={(event) => onChange(event.target.value)} />;
  }
  return (
    <div className="space-y-1.5">
      <Label htmlFor={id}>{label}</Label>
      {control}
    </div>
  );
}

function pathIds(path: string): {visitId: string | null; logbookParam: string | null} {
  const visit = /^\/el-logbook\/([^/]+)/.exec(path);
  if (visit) return {visitId: decodeURIComponent(visit[1]!), logbookParam: null};
  const logbook = /^\/emergency-lighting\/logbooks\/([^/]+)/.exec(path);
  return {visitId: null, logbookParam: logbook ? decodeURIComponent(logbook[1]!) : null};
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function ELLogbookScreen({path}: {path: string}) {
  const {user} = useAuth();
  const {role, can} = usePermissions();
  const online = useIsSyncSafe();
  const gridTheme = useGridTheme();
  const navigate = useNavigate();
  const companyId = user?.companyId ?? '';
  const userId = user?.id ?? '';
  const writes = useLightingWrites();
  const {queue} = writes;

  const logbookRows = useLightingRows<ELLogbook>('el_logbooks', queue, companyId, userId);
  const fittingRows = useLightingRows<ELLightingAsset>('el_lighting_assets', queue, companyId, userId);
  const visitRows = useLightingRows<ELLogbookVisit>('el_logbook_reports', queue, companyId, userId);
  const resultRows = useLightingRows<ELLightingResult>('el_lighting_results', queue, companyId, userId);
  const faultRows = useLightingRows<ELLightingFault>('el_lighting_faults', queue, companyId, userId);
  const repairRows = useLightingRows<ELLightingRepair>('el_lighting_repairs', queue, companyId, userId);
  const [clients] = useQuery(namedQueries.client_25fbf3be());
  const [users] = useQuery(namedQueries.user_87f75eb0({p0: companyId}));
  const [kanbanColumns] = useQuery(namedQueries.kanban_columns_19a91844({p0: companyId}));

  const [patches, setPatches] = useState<LightingPatches>({});
  const patchesRef = useRef(patches);
  patchesRef.current = patches;
  const actor = useCallback((): LogbookActor => ({companyId, userId, userName: user?.name ?? '', now: new Date()}), [companyId, userId, user?.name]);
  const [newLogbook, setNewLogbook] = useState<UnsavedLogbook>(() => createUnsavedLogbook(actor(), createLogbookSystemDetails()));
  const [tab, setTab] = useState<'register' | 'visits' | 'faults'>('register');
  const [filter, setFilter] = useState('');
  const [addCount, setAddCount] = useState('10');
  const [fittingId, setFittingId] = useState<string | null>(null);
  const [resultId, setResultId] = useState<string | null>(null);
  const [repairFaultId, setRepairFaultId] = useState<string | null>(null);
  const [repairForm, setRepairForm] = useState<ELRepairDetails>(() => createRepairForm(actor()));
  const [retiring, setRetiring] = useState<ELLightingAsset | null>(null);

  // A patch lives until the synchronised row shows what it wrote.
  const logbookList = logbookRows.rows;
  const fittingList = fittingRows.rows;
  const visitList = visitRows.rows;
  const resultList = resultRows.rows;
  const faultList = faultRows.rows;
  const repairList = repairRows.rows;
  useEffect(() => {
    const sets: [string, readonly {id: string}[]][] = [
      ['el_logbooks', logbookList],
      ['el_lighting_assets', fittingList],
      ['el_logbook_reports', visitList],
      ['el_lighting_results', resultList],
      ['el_lighting_faults', faultList],
      ['el_lighting_repairs', repairList],
    ];
    setPatches((current) => sets.reduce((held, [table, rows]) => dropSettledPatches(held, table, rows), current));
  }, [logbookList, fittingList, visitList, resultList, faultList, repairList]);

  useRequeueLightingPhotos(faultList, repairList, companyId, userId);

  const submit = useCallback(
    async (operations: RowOperation[]) => {
      const remembered = patchesRef.current;
      setPatches((current) => patchesWithOperations(current, operations));
      try {
        await writes.save(operations);
      } catch (error) {
        setPatches((current) => rollbackPatches(current, remembered, operations));
        throw error;
      }
    },
    [writes],
  );
  /** Runs a build: a refusal is its toast, a batch is saved. Resolves true once saved. */
  const run = useCallback(
    async (build: LogbookBuild): Promise<boolean> => {
      if (!build.ok) {
        if (build.readOnly) notifyTechnicalContentReadOnly();
        else toast.error(build.message);
        return false;
      }
      if (build.operations.length === 0) return true;
      try {
        await submit(build.operations);
        return true;
      } catch {
        return false;
      }
    },
    [submit],
  );

  /** A photo list written as the row's update; rejects unless the journal recorded it. */
  const writePhotos = (table: 'el_lighting_faults' | 'el_lighting_repairs', row: ELLightingFault | ELLightingRepair) => async (photos: LightingPhotoRef[]) => {
    const build = buildPhotoUpdate(table, row, photos, actor());
    if (!build.ok) throw new Error(build.message);
    await submit(build.operations);
  };

  const logbooks = applyOptimisticPatches('el_logbooks', logbookRows.rows, patches);
  const allVisits = applyOptimisticPatches('el_logbook_reports', visitRows.rows, patches);
  const {visitId, logbookParam} = pathIds(path);
  const visit = visitId ? allVisits.find((row) => row.id === visitId) : undefined;
  const isNew = !visitId && logbookParam === 'new';
  const logbookId = visit?.logbookId ?? (isNew ? '' : logbookParam);
  const logbook: HeaderRecord | undefined = isNew ? newLogbook : logbooks.find((row) => row.id === logbookId);

  const fittings = sortFittings(applyOptimisticPatches('el_lighting_assets', fittingRows.rows, patches).filter((row) => row.logbookId === logbookId));
  const visits = sortVisitsNewestFirst(allVisits.filter((row) => row.logbookId === logbookId));
  const repairs = applyOptimisticPatches('el_lighting_repairs', repairRows.rows, patches).filter((row) => row.logbookId === logbookId);
  const faults = deriveFaultClosure(
    applyOptimisticPatches('el_lighting_faults', faultRows.rows, patches).filter((row) => row.logbookId === logbookId),
    repairs,
  );
  const snapshot = visit?.issued_snapshot as {results?: ELLightingResult[]; faults?: ELLightingFault[]; repairs?: ELLightingRepair[]} | null | undefined;
  const shownResults = snapshot?.results
    ? snapshot.results
    : sortResultsByFittings(
        applyOptimisticPatches('el_lighting_results', resultRows.rows, patches).filter((row) => row.reportId === visitId),
        fittingRows.rows,
      );
  const shownRepairs = snapshot?.repairs ?? repairs;
  const shownFaults = snapshot?.faults ? deriveFaultClosure(snapshot.faults, shownRepairs) : faults;
  const issued = !!visit?.lockReferenceNumber;
  const canEdit = can('edit_certificate') && !issued;
  const header: HeaderRecord | undefined = visit ?? logbook;
  const pending = logbookId ? pendingLogbookEntries(queue, logbookId) : [];
  const held = pending.find((entry) => entry.conflictedAt !== undefined || entry.rejectedAt !== undefined);

  // ---- the list and the unavailable states ------------------------------------------------------
  if (!visitId && !logbookParam) {
    const shown = logbooks.filter((row) => !row.isArchived);
    return (
      <div className="mx-auto max-w-5xl space-y-4 p-4">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h1 className="flex items-center gap-2 text-xl font-semibold">
            <LightbulbIcon className="size-5" aria-hidden /> Emergency Lighting Logbooks
          </h1>
          <Button disabled={!can('create_certificate')} onClick={() => navigate(`${LIST_PATH}/new`)}>
            New site logbook
          </Button>
        </div>
        <p className="text-sm text-muted-foreground">Open a site register to record a monthly or annual visit, or follow up a repair.</p>
        {logbooks.length === 0 ? <p className="text-sm">No site logbooks are available on this device yet.</p> : null}
        <div className="grid gap-3 sm:grid-cols-2">
          {shown.map((row) => (
            <div key={row.id} className="rounded-xl border p-4" data-testid="logbook-card">
              <h2 className="font-semibold">{row.system_details?.name || row.siteAddress}</h2>
              <p className="text-sm">{(clients as readonly ClientRow[]).find((client) => client.id === row.clientId)?.name ?? ''}</p>
              <p className="text-sm text-muted-foreground">{row.siteAddress}</p>
              <Button className="mt-2" variant="outline" onClick={() => navigate(`${LIST_PATH}/${row.id}`)}>
                Open logbook
              </Button>
            </div>
          ))}
        </div>
      </div>
    );
  }
  if ((!logbook && logbookRows.loading) || (visitId && !visit && visitRows.loading)) return <CertificateLoadingSkeleton reportType={REPORT_TYPE} />;
  if (!logbook || !header || (visitId && !visit)) {
    return (
      <div className="mx-auto max-w-xl space-y-3 p-6 text-center">
        <h1 className="text-xl font-semibold">Logbook unavailable</h1>
        <p className="text-sm text-muted-foreground">This site or visit is outside your access or has not been saved on this device.</p>
        <Button variant="outline" onClick={() => navigate(LIST_PATH)}>
          View logbooks
        </Button>
      </div>
    );
  }

  // ---- header edits --------------------------------------------------------------------------------
  const editHeader = (patch: PlainObject) => {
    let next = applyReportPatch(cloneJson(header as unknown as PlainObject), patch as never) as unknown as HeaderRecord;
    if (!visit && typeof patch.clientId === 'string') {
      const client = (clients as readonly ClientRow[]).find((row) => row.id === patch.clientId);
      next = applyReportPatch(
        next as unknown as PlainObject,
        {
          'part1_details.clientDetails': {
            name: client?.name ?? '',
            address: client?.address ?? '',
            postcode: client?.postcode ?? '',
            telNo: client?.phone ?? '',
            contractorRefNo: client?.contractorRefNo ?? '',
          },
        } as never,
      ) as unknown as HeaderRecord;
    }
    if (isNew) {
      setNewLogbook(next as UnsavedLogbook);
      return;
    }
    const table = visit ? 'el_logbook_reports' : 'el_logbooks';
    void run(buildHeaderEdit(table, header as ELLogbook, next as ELLogbook, actor(), role === 'office_staff'));
  };

  const saveNewLogbook = async () => {
    const build = buildNewLogbook(newLogbook, actor());
    if (await run(build)) navigate(`${LIST_PATH}/${build.id}`);
  };

  const statusLine =
    writes.saving > 0
      ? 'Saving changes…'
      : pending.length > 0
        ? `${pending.length} changes saved locally, waiting for sync`
        : online
          ? 'Changes synchronised'
          : 'Offline: changes save on this device';
  const chosenClient = (clients as readonly ClientRow[]).find((client) => client.id === header.clientId) ?? null;

  return (
    <div className="mx-auto max-w-6xl space-y-4 p-4">
      <CertificateHeader
        reportType={REPORT_TYPE}
        serialNumber={visit?.serial_number ?? null}
        isLocked={issued}
        lockReference={visit?.lockReferenceNumber ?? null}
      />
      <div className="flex flex-wrap items-center gap-3">
        {visit ? (
          <Button variant="outline" onClick={() => navigate(`${LIST_PATH}/${visit.logbookId}`)}>
            Back to site logbook
          </Button>
        ) : (
          <Button variant="outline" onClick={() => navigate(LIST_PATH)}>
            All site logbooks
          </Button>
        )}
        <span className="text-sm text-muted-foreground" role="status">
          {statusLine}
        </span>
        {held ? (
          <Button variant="outline" size="sm" onClick={() => window.dispatchEvent(new Event(REVIEW_SYNC_CONFLICTS_EVENT))}>
            Review saved changes
          </Button>
        ) : null}
      </div>
      {held ? (
        <div role="alert" className="rounded-md border border-amber-400 bg-amber-50 p-3 text-sm dark:bg-amber-950">
          {syncAlertText(held.lastError ?? '')}
        </div>
      ) : null}

      <ContractorDetailsSection report={header as unknown as PlainObject} isLocked={issued} />
      <ClientDetailsSection
        report={header as unknown as PlainObject}
        clients={clients as readonly ClientRow[]}
        updateReport={editHeader}
        createReport={(clientId) => editHeader({clientId})}
        isPristine={isNew && !header.clientId}
        isLocked={issued || !isNew}
        setActiveField={() => undefined}
        showGuidance={isNew && !header.clientId}
      />
      <InstallationDetailsSection
        report={header as unknown as PlainObject}
        updateReport={editHeader}
        isLocked={!(canEdit || isNew)}
        isNewReport={isNew}
        clientIsSelected={!!header.clientId}
        allUsers={users as never}
        kanbanColumns={kanbanColumns as never}
        setActiveField={() => undefined}
        showGuidance={!!header.clientId && !text(header.siteAddress)}
        showSchedulingControls={!!visit}
        selectedClient={chosenClient}
      />
      <LogbookSection title="System details">
        <div className="grid gap-3 sm:grid-cols-2">
          {SYSTEM_DETAIL_FIELDS.map((field) => (
            <LogbookField
              key={field.key}
              label={field.label}
              value={header.system_details?.[field.key]}
              type={field.type}
              multiline={field.multiline}
              disabled={!(canEdit || isNew)}
              onChange={(value) => editHeader({[`system_details.${field.key}`]: value})}
            />
          ))}
        </div>
      </LogbookSection>

      {isNew ? (
        <Button disabled={!can('create_certificate')} onClick={() => void saveNewLogbook()}>
          Save site logbook
        </Button>
      ) : visit ? (
        <VisitView
          visit={visit}
          logbook={logbook as ELLogbook}
          results={shownResults}
          faults={faults}
          canEdit={canEdit}
          run={run}
          actor={actor}
          openResult={setResultId}
          users={users as never}
        />
      ) : (
        <>
          <div className="flex gap-2" role="tablist">
            {(
              [
                ['register', 'Lighting register'],
                ['visits', 'Visit history'],
                ['faults', 'Faults and repairs'],
              ] as const
            ).map(([key, label]) => (
              <Button key={key} role="tab" aria-selected={tab === key} variant={tab === key ? 'default' : 'outline'} onClick={() => setTab(key)}>
                {label}
              </Button>
            ))}
          </div>
          {tab === 'register' ? (
            <RegisterSection
              logbook={logbook as ELLogbook}
              fittings={fittings}
              filter={filter}
              setFilter={setFilter}
              addCount={addCount}
              setAddCount={setAddCount}
              canEdit={can('edit_certificate')}
              gridTheme={gridTheme}
              run={run}
              actor={actor}
              openFitting={setFittingId}
            />
          ) : null}
          {tab === 'visits' ? (
            <LogbookSection title="Visit history">
              <div className="mb-3 flex flex-wrap gap-2">
                {(['MONTHLY', 'ANNUAL'] as const).map((testType) => (
                  <Button
                    key={testType}
                    disabled={!can('create_certificate')}
                    onClick={async () => {
                      const build = buildStartVisit(logbook as ELLogbook, fittings, visits, testType, actor());
                      if (await run(build)) navigate(`/el-logbook/${build.id}`);
                    }}
                  >
                    {testType === 'MONTHLY' ? 'Start monthly function test' : 'Start annual duration test'}
                  </Button>
                ))}
              </div>
              <ul className="space-y-2">
                {visits.map((row) => (
                  <li key={row.id} className="rounded-md border p-3" data-testid="visit-entry">
                    <div className="font-medium">
                      {row.visit_details?.testDate} · {row.visit_details?.testType === 'ANNUAL' ? 'Annual' : 'Monthly'}
                    </div>
                    <div className="text-sm text-muted-foreground">
                      {row.visit_details?.engineer} · {row.lockReferenceNumber ? 'Issued' : 'Draft'} · {row.serial_number}
                    </div>
                    <Button size="sm" variant="outline" className="mt-1" onClick={() => navigate(`/el-logbook/${row.id}`)}>
                      Open visit
                    </Button>
                  </li>
                ))}
              </ul>
            </LogbookSection>
          ) : null}
        </>
      )}

      {!isNew && (visit || tab === 'faults') ? (
        <FaultsSection
          faults={shownFaults}
          repairs={shownRepairs}
          visit={visit ?? null}
          results={shownResults}
          fittings={fittings}
          canLogRepair={visit ? canEdit : can('edit_certificate')}
          openRepair={setRepairFaultId}
          canEditPhotos={visit ? canEdit : can('edit_certificate')}
          issuedVisitIds={new Set(allVisits.filter((row) => row.lockReferenceNumber).map((row) => row.id))}
          writePhotos={writePhotos}
        />
      ) : null}

      {visit ? (
        <VisitActions
          visit={visit}
          results={shownResults}
          faults={shownFaults}
          repairs={shownRepairs}
          client={chosenClient}
          writes={writes}
          onLocked={(fields) => {
            const key = patchKey('el_logbook_reports', visit.id);
            setPatches((current) => ({...current, [key]: {...(current[key] ?? {}), ...fields}}));
          }}
        />
      ) : null}

      <FittingDialog
        fitting={fittings.find((row) => row.id === fittingId) ?? null}
        canEdit={can('edit_certificate')}
        users={users as never}
        onClose={() => setFittingId(null)}
        onField={(row, field, value) => void run(buildFittingFieldEdit(row, field, value, actor()))}
        onRetire={setRetiring}
      />
      <AlertDialog open={!!retiring} onOpenChange={(open) => !open && setRetiring(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Retire this fitting?</AlertDialogTitle>
            <AlertDialogDescription>Future visits exclude it. Existing results and faults remain in the history.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              onClick={() => {
                if (retiring) void run(buildRetireFitting(retiring, actor()));
                setRetiring(null);
                setFittingId(null);
              }}
            >
              Retire fitting
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
      {visit ? (
        <ChecksDialog
          result={shownResults.find((row) => row.id === resultId) ?? null}
          visit={visit}
          canEdit={canEdit}
          onClose={() => setResultId(null)}
          fault={faults.find((fault) => fault.resultId === resultId) ?? null}
          writePhotos={writePhotos}
          onChange={(result, details) =>
            void run(
              buildResultChange(
                result,
                details,
                faults.find((fault) => fault.resultId === result.id),
                visit,
                logbook as ELLogbook,
                actor(),
              ),
            )
          }
        />
      ) : null}
      <Dialog open={!!repairFaultId} onOpenChange={(open) => !open && setRepairFaultId(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Repair and retest</DialogTitle>
            <DialogDescription>The original failed result stays in the history. A successful dated retest closes the fault.</DialogDescription>
          </DialogHeader>
          <div className="grid gap-3">
            <LogbookField label="Repair date" date value={repairForm.repairDate} onChange={(value) => setRepairForm({...repairForm, repairDate: value})} />
            <LogbookField label="Repair engineer" value={repairForm.engineer} onChange={(value) => setRepairForm({...repairForm, engineer: value})} />
            <LogbookField label="Work carried out" multiline value={repairForm.work} onChange={(value) => setRepairForm({...repairForm, work: value})} />
            <LogbookField label="Parts replaced" multiline value={repairForm.parts} onChange={(value) => setRepairForm({...repairForm, parts: value})} />
            <LogbookField label="Retest date" date value={repairForm.retestDate} onChange={(value) => setRepairForm({...repairForm, retestDate: value})} />
            <LogbookField
              label="Retest outcome"
              options={LIGHTING_RESULT_OUTCOMES}
              value={repairForm.retestOutcome}
              onChange={(value) => setRepairForm({...repairForm, retestOutcome: value})}
            />
          </div>
          <DialogFooter>
            <Button
              onClick={async () => {
                const saved = await run(
                  buildRepair(
                    faults.find((fault) => fault.id === repairFaultId),
                    repairForm,
                    visit && !issued ? visit : null,
                    actor(),
                  ),
                );
                if (!saved) return;
                setRepairFaultId(null);
                setRepairForm(createRepairForm(actor()));
              }}
            >
              Save repair
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

type Run = (build: LogbookBuild) => Promise<boolean>;

function RegisterSection({
  logbook,
  fittings,
  filter,
  setFilter,
  addCount,
  setAddCount,
  canEdit,
  gridTheme,
  run,
  actor,
  openFitting,
}: {
  logbook: ELLogbook;
  fittings: ELLightingAsset[];
  filter: string;
  setFilter: (value: string) => void;
  addCount: string;
  setAddCount: (value: string) => void;
  canEdit: boolean;
  gridTheme: GridThemeVariant;
  run: Run;
  actor: () => LogbookActor;
  openFitting: (id: string) => void;
}) {
  const groups = [...new Set(fittings.map((row) => row.details?.group ?? ''))].filter((group) => group !== '');
  const visible = fittings.filter((row) => !row.isRetired && (!filter || row.details?.group === filter));
  const retired = fittings.filter((row) => row.isRetired);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const data = useMemo<GridRow[]>(() => visible.map((row) => cloneJson(row.details) as unknown as GridRow), [visible]);
  const columns = useMemo(() => FITTING_FIELDS.map((field) => ({data: field.key, title: field.label, type: 'text' as const})), []);

  const afterChange = (changes: GridChange[], source: string) => {
    if (!canEdit || source === 'loadData' || source === 'updateData') return;
    const byFitting = new Map<number, Record<string, unknown>>();
    for (const [row, prop, before, after] of changes) {
      if (before === after) continue;
      byFitting.set(row, {...(byFitting.get(row) ?? {}), [prop]: after});
    }
    const edits = [...byFitting].flatMap(([row, values]) => {
      const fitting = visibleRef.current[row];
      return fitting ? [{fitting, values}] : [];
    });
    if (edits.length > 0) void run(buildGridEdit(edits, actor()));
  };

  const filterId = useFieldId();
  const countId = useFieldId();
  return (
    <LogbookSection title="Lighting register">
      <div className="mb-3 flex flex-wrap items-end gap-3">
        <div className="space-y-1.5">
          <Label htmlFor={filterId}>Filter building / area</Label>
          <select id={filterId} className="h-9 rounded-md border bg-background px-2 text-sm" value={filter} onChange={(event) => setFilter(event.target.value)}>
            <option value="">All areas</option>
            {groups.map((group) => (
              <option key={group} value={group}>
                {group}
              </option>
            ))}
          </select>
        </div>
        <Button disabled={!canEdit} onClick={() => void run(buildAddFittings(logbook, 1, filter, actor()))}>
          Add fitting
        </Button>
        <div className="space-y-1.5">
          <Label htmlFor={countId}>Number of fittings to add</Label>
          <Input
            id={countId}
            className="w-24"
            type="number"
            min={1}
            max={MAX_FITTINGS_PER_ADD}
            value={addCount}
            onChange={(event) => setAddCount(event.target.value)}
          />
        </div>
        <Button disabled={!canEdit} onClick={() => void run(buildAddFittings(logbook, addCount, filter, actor()))}>
          {`Add ${addCount} fittings`}
        </Button>
      </div>
      <p className="mb-2 text-sm text-muted-foreground">
        Paste into the schedule or edit a fitting below. Retiring a fitting preserves its previous visit records.
      </p>
      <div className="pat-appliance-schedule-grid w-full" data-grid-theme={gridTheme}>
        <ScheduleGrid
          data={data}
          columns={columns}
          colWidths={150}
          rowHeights={34}
          rowHeaders
          readOnly={!canEdit}
          stretchColumns={false}
          viewportOffset={GRID_VIEWPORT_OFFSET}
          afterChange={afterChange}
        />
      </div>
      <div className="mt-3 flex flex-wrap gap-2">
        {visible.map((row) => (
          <Button key={row.id} size="sm" variant="outline" onClick={() => openFitting(row.id)}>
            {`${row.details?.assetNumber || 'New fitting'} · ${row.details?.location || 'Edit details'}`}
          </Button>
        ))}
      </div>
      {retired.length > 0 ? (
        <details className="mt-3">
          <summary className="cursor-pointer text-sm font-medium">Retired fittings</summary>
          <ul className="mt-1 text-sm">
            {retired.map((row) => (
              <li key={row.id}>{`${row.details?.assetNumber ?? ''} — retired ${row.retiredDate ?? ''}`}</li>
            ))}
          </ul>
        </details>
      ) : null}
    </LogbookSection>
  );
}

function VisitView({
  visit,
  logbook,
  results,
  faults,
  canEdit,
  run,
  actor,
  openResult,
  users,
}: {
  visit: ELLogbookVisit;
  logbook: ELLogbook;
  results: ELLightingResult[];
  faults: readonly ELLightingFault[];
  canEdit: boolean;
  run: Run;
  actor: () => LogbookActor;
  openResult: (id: string) => void;
  users: readonly {id: string; name?: string | null; role?: string | null; position?: string | null}[];
}) {
  const {user} = useAuth();
  const summary = summariseResults(results);
  const details = visit.visit_details ?? ({} as ELVisitDetails);
  const declaration = visit.declaration ?? ({} as ELVisitDeclaration);
  const annual = details.testType === 'ANNUAL';
  const outcomeChange = (result: ELLightingResult, outcome: string) =>
    buildResultChange(
      result,
      {...result.details, outcome},
      faults.find((fault) => fault.resultId === result.id),
      visit,
      logbook,
      actor(),
    );
  return (
    <>
      <LogbookSection title="Visit details">
        <div className="grid gap-3 sm:grid-cols-2">
          {VISIT_DETAIL_FIELDS.map((field) => (
            <LogbookField
              key={field.key}
              label={field.label}
              value={details[field.key]}
              type={field.type}
              options={field.options}
              multiline={field.multiline}
              disabled={!canEdit}
              onChange={(value) => void run(buildVisitDetailEdit(visit, field.key, value, actor()))}
            />
          ))}
        </div>
        <p className="mt-2 text-sm font-medium">{annual ? 'Annual full-duration test' : 'Monthly function test'}</p>
      </LogbookSection>
      <LogbookSection title="Fitting test results">
        <div className="mb-2 flex flex-wrap gap-4 text-sm" data-testid="result-summary">
          <span>Total: {summary.total}</span>
          <span className="text-green-700 dark:text-green-400">Passed: {summary.passed}</span>
          <span className="text-red-700 dark:text-red-400">Failed: {summary.failed}</span>
          <span>Not tested: {summary.notTested}</span>
          <span>N/A: {summary.na}</span>
          <span>Not recorded: {summary.unrecorded}</span>
        </div>
        {summary.notTested + summary.unrecorded > 0 ? (
          <p className="mb-2 text-sm text-amber-700 dark:text-amber-400">
            Testing coverage is incomplete. Untested fittings will be listed separately in the report.
          </p>
        ) : null}
        <div className="overflow-x-auto">
          <table className="w-full text-sm">
            <thead>
              <tr className="text-left">
                {['Building / area', 'Asset', 'Location', 'Type', 'Rated minutes', 'Result', 'Details'].map((title) => (
                  <th key={title} className="p-1">
                    {title}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {results.map((result) => (
                <ResultRow
                  key={result.id}
                  result={result}
                  canEdit={canEdit}
                  onOpen={() => openResult(result.id)}
                  onOutcome={(outcome) => void run(outcomeChange(result, outcome))}
                />
              ))}
            </tbody>
          </table>
        </div>
      </LogbookSection>
      <LogbookSection title="Declaration">
        <p className="mb-2 text-sm">{DECLARATION_TEXT}</p>
        <label className="mb-3 flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            checked={!!declaration.confirmation}
            disabled={!canEdit}
            onChange={(event) => void run(buildDeclarationEdit(visit, {confirmation: event.target.checked}, actor()))}
          />
          I confirm the declaration above.
        </label>
        <div className="grid gap-4 sm:grid-cols-2">
          {(
            [
              ['tester', 'Engineer declaration'],
              ['reviewer', 'Reviewer declaration (optional)'],
            ] as const
          ).map(([roleName, title]) => (
            <div key={roleName} className="space-y-2 rounded-md border p-3">
              <h3 className="font-medium">{title}</h3>
              <SignAsPicker
                users={users}
                currentUser={user ? {id: user.id, name: user.name, role: user.role} : null}
                disabled={!canEdit}
                isApplyToAllEnabled={false}
                onApplyToAllChange={() => undefined}
                onSelectUser={(signer, date) => {
                  const position = users.find((row) => row.id === signer.id)?.position ?? '';
                  const build = buildSignature(visit, roleName, {name: signer.name ?? '', position}, actor());
                  void run(
                    date && build.ok
                      ? buildDeclarationEdit(visit, {...(build.operations[0]!.data.declaration as ELVisitDeclaration), [`${roleName}Date`]: date}, actor())
                      : build,
                  );
                }}
              />
              {(['Name', 'Position', 'Date'] as const).map((part) => (
                <LogbookField
                  key={part}
                  label={`${roleName} ${part.toLowerCase()}`}
                  type={part === 'Date' ? 'date' : 'text'}
                  value={text(declaration[`${roleName}${part}` as keyof ELVisitDeclaration])}
                  disabled={!canEdit}
                  onChange={(value) => void run(buildDeclarationEdit(visit, {[`${roleName}${part}`]: value}, actor()))}
                />
              ))}
            </div>
          ))}
        </div>
      </LogbookSection>
    </>
  );
}

function ResultRow({
  result,
  canEdit,
  onOpen,
  onOutcome,
}: {
  result: ELLightingResult;
  canEdit: boolean;
  onOpen: () => void;
  onOutcome: (outcome: string) => void;
}) {
  const snapshot = result.asset_snapshot ?? ({} as ELFittingDetails);
  const outcome = result.details?.outcome ?? '';
  return (
    <tr className="border-t" data-testid="result-row">
      <td className="p-1">{snapshot.group}</td>
      <td className="p-1">{snapshot.assetNumber}</td>
      <td className="p-1">{snapshot.location}</td>
      <td className="p-1">{snapshot.fittingType}</td>
      <td className="p-1">{snapshot.ratedDurationMinutes}</td>
      <td className="p-1">
        <select
          aria-label={`Result for ${snapshot.assetNumber ?? ''}`}
          className="h-8 rounded-md border bg-background px-1"
          value={outcome}
          disabled={!canEdit}
          onChange={(event) => onOutcome(event.target.value)}
        >
          {LIGHTING_RESULT_OUTCOMES.map((option) => (
            <option key={option} value={option}>
              {lightingOutcomeLabel(option)}
            </option>
          ))}
        </select>
      </td>
      <td className="p-1">
        <Button size="sm" variant="outline" onClick={onOpen}>
          {outcome === 'FAIL' ? 'Fault / photo' : 'Checks / notes'}
        </Button>
      </td>
    </tr>
  );
}

function ChecksDialog({
  result,
  visit,
  canEdit,
  onClose,
  fault,
  writePhotos,
  onChange,
}: {
  result: ELLightingResult | null;
  visit: ELLogbookVisit;
  canEdit: boolean;
  onClose: () => void;
  fault: ELLightingFault | null;
  writePhotos: (table: 'el_lighting_faults', row: ELLightingFault) => (photos: LightingPhotoRef[]) => Promise<void>;
  onChange: (result: ELLightingResult, details: ELResultDetails) => void;
}) {
  const annual = visit.visit_details?.testType === 'ANNUAL';
  const details = result?.details;
  const field = (key: keyof ELResultDetails, label: string, extra: {options?: readonly string[]; multiline?: boolean} = {}) =>
    result && details ? (
      <LogbookField
        key={key}
        label={label}
        value={details[key]}
        disabled={!canEdit}
        {...extra}
        onChange={(value) => onChange(result, {...details, [key]: value})}
      />
    ) : null;
  return (
    <Dialog open={!!result} onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{`${result?.asset_snapshot?.assetNumber ?? ''} — checks and fault details`}</DialogTitle>
          <DialogDescription>{result?.asset_snapshot?.location ?? ''}</DialogDescription>
        </DialogHeader>
        <div className="grid gap-3">
          {field('functional', 'Emergency operation', {options: LIGHTING_CHECK_OUTCOMES})}
          {field('supplyRestored', 'Normal supply / charge restored', {options: LIGHTING_CHECK_OUTCOMES})}
          {annual ? field('visual', 'Condition / cleanliness / signs', {options: LIGHTING_CHECK_OUTCOMES}) : null}
          {annual ? field('elapsedMinutes', 'Elapsed duration (minutes)') : null}
          {field('reason', 'Fault / exclusion reason', {multiline: true})}
          {field('safeguards', 'Safeguarding action', {multiline: true})}
          {field('notification', 'Responsible person notified', {multiline: true})}
        </div>
        {fault ? (
          <LightingPhotoAttachments record={fault} kind="lighting-fault" disabled={!canEdit} onAttach={writePhotos('el_lighting_faults', fault)} />
        ) : null}
        <DialogFooter>
          <Button onClick={onClose}>Done</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function FaultsSection({
  faults,
  repairs,
  visit,
  results,
  fittings,
  canLogRepair,
  openRepair,
  canEditPhotos,
  issuedVisitIds,
  writePhotos,
}: {
  faults: (ELLightingFault & {closedAt: string | null})[];
  repairs: ELLightingRepair[];
  visit: ELLogbookVisit | null;
  results: ELLightingResult[];
  fittings: ELLightingAsset[];
  canLogRepair: boolean;
  openRepair: (faultId: string) => void;
  canEditPhotos: boolean;
  issuedVisitIds: ReadonlySet<string>;
  writePhotos: (table: 'el_lighting_faults' | 'el_lighting_repairs', row: ELLightingFault | ELLightingRepair) => (photos: LightingPhotoRef[]) => Promise<void>;
}) {
  const listed = visit
    ? faults.filter(
        (fault) => fault.reportId === visit.id || !fault.closedAt || repairs.some((repair) => repair.faultId === fault.id && repair.reportId === visit.id),
      )
    : faults;
  const assetLabel = (fault: ELLightingFault) =>
    results.find((result) => result.assetId === fault.assetId)?.asset_snapshot?.assetNumber ||
    fittings.find((row) => row.id === fault.assetId)?.details?.assetNumber ||
    fault.assetId;
  return (
    <LogbookSection title="Faults and repairs">
      <p className="mb-2 text-sm">
        Outstanding faults: <span data-testid="outstanding-faults">{faults.filter((fault) => !fault.closedAt).length}</span>
      </p>
      <ul className="space-y-3">
        {listed.map((fault) => (
          <li key={fault.id} className="rounded-md border p-3" data-testid="fault-entry">
            <div className="font-medium">{`${assetLabel(fault)} · ${fault.closedAt ? `Retested ${fault.closedAt}` : 'Open fault'}`}</div>
            <div className="text-sm">{`${fault.details?.failureDate ?? ''} · ${fault.details?.reason ?? ''}`}</div>
            <div className="text-sm text-muted-foreground">{fault.details?.safeguards}</div>
            <div className="text-sm text-muted-foreground">{fault.details?.notification}</div>
            {canLogRepair ? (
              <Button size="sm" variant="outline" className="mt-1" disabled={!!fault.closedAt} onClick={() => openRepair(fault.id)}>
                Log repair / retest
              </Button>
            ) : null}
            <LightingPhotoAttachments
              record={fault}
              kind="lighting-fault"
              disabled={!canEditPhotos || issuedVisitIds.has(fault.reportId)}
              onAttach={writePhotos('el_lighting_faults', fault)}
            />
            <ul className="mt-2 space-y-1 text-sm">
              {repairs
                .filter((repair) => repair.faultId === fault.id)
                .map((repair) => (
                  <li key={repair.id} className="border-l-2 pl-2">
                    <div>{`${repair.details?.repairDate ?? ''} · ${repair.details?.engineer ?? ''}: ${repair.details?.work ?? ''}`}</div>
                    <div>{`Parts: ${repair.details?.parts || 'None recorded'} · Retest: ${repair.details?.retestDate || 'Pending'} ${lightingOutcomeLabel(repair.details?.retestOutcome)}`}</div>
                    <LightingPhotoAttachments
                      record={repair}
                      kind="lighting-repair"
                      disabled={!canEditPhotos || (!!repair.reportId && issuedVisitIds.has(repair.reportId))}
                      onAttach={writePhotos('el_lighting_repairs', repair)}
                    />
                  </li>
                ))}
            </ul>
          </li>
        ))}
      </ul>
    </LogbookSection>
  );
}

function FittingDialog({
  fitting,
  canEdit,
  users,
  onClose,
  onField,
  onRetire,
}: {
  fitting: ELLightingAsset | null;
  canEdit: boolean;
  users: readonly {id: string; name?: string | null}[];
  onClose: () => void;
  onField: (fitting: ELLightingAsset, field: keyof ELFittingDetails, value: string) => void;
  onRetire: (fitting: ELLightingAsset) => void;
}) {
  const history = [...(fitting?.alteration_history ?? [])].reverse();
  return (
    <Dialog open={!!fitting} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-h-[90vh] overflow-y-auto">
        <DialogHeader>
          <DialogTitle>Fitting details</DialogTitle>
          <DialogDescription>Edit the permanent register. Earlier visit snapshots remain unchanged.</DialogDescription>
        </DialogHeader>
        {fitting ? (
          <div className="grid gap-3 sm:grid-cols-2">
            {FITTING_FIELDS.map((field) => (
              <LogbookField
                key={field.key}
                label={field.label}
                type={field.type}
                value={fitting.details?.[field.key]}
                disabled={!canEdit}
                onChange={(value) => onField(fitting, field.key, value)}
              />
            ))}
          </div>
        ) : null}
        {history.length > 0 ? (
          <details>
            <summary className="cursor-pointer text-sm font-medium">{`Register alterations (${history.length})`}</summary>
            <ul className="mt-1 space-y-1 text-sm">
              {history.map((entry, index) => (
                <li key={`${entry.at}-${index}`}>
                  <div>{`${new Date(entry.at).toLocaleString()} · ${users.find((row) => row.id === entry.actorId)?.name ?? entry.actorId}${entry.retired ? ' · Retired' : ''}`}</div>
                  {FITTING_FIELDS.filter((field) => (entry.previousDetails?.[field.key] ?? '') !== (entry.details?.[field.key] ?? '')).map((field) => (
                    <div key={field.key}>{`${field.label}: ${entry.previousDetails?.[field.key] || 'Blank'} → ${entry.details?.[field.key] || 'Blank'}`}</div>
                  ))}
                </li>
              ))}
            </ul>
          </details>
        ) : null}
        <DialogFooter>
          <Button variant="destructive" disabled={!canEdit || !fitting} onClick={() => fitting && onRetire(fitting)}>
            Retire fitting
          </Button>
          <Button onClick={onClose}>Done</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
