import {CameraIcon, FileTextIcon, Link2Icon, Loader2Icon, MoreVerticalIcon, PencilIcon, SparklesIcon, Trash2Icon, TriangleAlertIcon} from 'lucide-react';
import {memo, useState, type Ref} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {ObservationCodeIcon} from '../eicr/ObservationCodeBadge.tsx';
import {isDangerCode, isRemedialCode, observationCodeStyle} from '../eicr/observationCodes.ts';
import {isLocalPhotoRef} from '../../offline/rules/photoReferences.ts';
import {FittedText} from './ObservationList.tsx';

export interface CardObservation {
  id: string;
  itemNo?: unknown;
  code?: unknown;
  observationText?: unknown;
  linkedItemRef?: unknown;
  locationReference?: unknown;
  photos?: unknown;
  sourceText?: unknown;
}

export interface ObservationCardProps<T extends CardObservation = CardObservation> {
  observation: T;
  cardRef?: Ref<HTMLDivElement>;
  isTemporarilyHighlighted: boolean;
  isSelected: boolean;
  isLocked: boolean;
  actionMenu: {activeMenuId: string | null; onOpenChange: (id: string, open: boolean) => void};
  /** Whether an upload item of this observation's photos needs attention. */
  needsAttention?: boolean;
  onToggleSelect: (id: string) => void;
  onEdit: (observation: T) => void;
  onDelete: (id: string) => void;
  builderConversion?: {onConvert: (observation: T) => void; status: 'idle' | 'converting'};
  linkedMwId?: string | null;
  linkedMwSerial?: string | null;
  onCreateRemedialMW?: (observation: T) => void;
  onViewLinkedMW?: (mwId: string) => void;
  dangerNoticeAction?: {label: string; disabled?: boolean; onSelect: () => void};
}

function photoState(photos: unknown, needsAttention: boolean): {hasPhotos: boolean; uploading: boolean; tooltip: string | null} {
  const list = Array.isArray(photos) ? photos : [];
  const hasPhotos = list.length > 0;
  const uploading = list.some(isLocalPhotoRef);
  const tooltip = needsAttention
    ? 'Observation has a photo sync issue'
    : uploading
      ? 'Observation photo upload in progress'
      : hasPhotos
        ? 'Observation has photos'
        : null;
  return {hasPhotos, uploading, tooltip};
}

function ObservationCardView<T extends CardObservation>(props: ObservationCardProps<T>) {
  const {observation: o, isLocked, actionMenu} = props;
  const code = typeof o.code === 'string' && o.code.trim() ? o.code : 'N/A';
  const style = observationCodeStyle(code);
  const text = typeof o.observationText === 'string' ? o.observationText : '';
  const sourceText = typeof o.sourceText === 'string' && o.sourceText ? o.sourceText : null;
  const needsAttention = !!props.needsAttention;
  const photos = photoState(o.photos, needsAttention);
  const [showNote, setShowNote] = useState(false);
  const menuId = `${o.id}:desktop`;
  const itemNo = String(o.itemNo ?? '');

  const remedial = isRemedialCode(code);
  const linkEntry = remedial && props.linkedMwId && props.onViewLinkedMW;
  const createEntry = remedial && !linkEntry && props.onCreateRemedialMW;
  const dangerEntry = isDangerCode(code) && props.dangerNoticeAction;
  const builderEntry = props.builderConversion;
  const converting = builderEntry?.status === 'converting';

  const chip = (
    <span
      className={cn(
        'inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs font-bold',
        style.badgeBackground,
        style.badgeText,
        style.badgeBorder,
      )}
    >
      <ObservationCodeIcon code={code} />
      {code}
      {photos.hasPhotos ? <CameraIcon aria-hidden="true" className="size-3" /> : null}
      {needsAttention ? <TriangleAlertIcon aria-hidden="true" className="size-3 text-amber-600" data-testid="photo-attention" /> : null}
    </span>
  );

  return (
    <div
      id={`observation-${o.id}`}
      ref={props.cardRef}
      tabIndex={-1}
      data-observation-id={o.id}
      data-code={code}
      className={cn(
        'rounded-lg border border-l-4 bg-card p-3 outline-none transition-shadow',
        style.border,
        props.isSelected ? 'bg-accent/60 ring-2 ring-primary' : style.background,
        props.isTemporarilyHighlighted && 'ring-2 ring-amber-400',
      )}
    >
      <div className="flex items-start gap-3">
        {/* A native box: the kit's animated checkbox costs too much a few hundred times over. */}
        <input
          type="checkbox"
          checked={props.isSelected}
          onChange={() => props.onToggleSelect(o.id)}
          disabled={isLocked}
          aria-label={`Select observation ${itemNo}`}
          className={cn('mt-1 size-4 shrink-0 cursor-pointer rounded accent-primary disabled:cursor-not-allowed disabled:opacity-50', style.checkboxBorder)}
        />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-sm font-semibold">{`#${itemNo}`}</span>
            {/* A native tooltip: a list of hundreds of cards cannot carry a popover primitive each. */}
            {photos.tooltip ? (
              <span tabIndex={0} title={photos.tooltip} aria-label={photos.tooltip}>
                {chip}
              </span>
            ) : (
              chip
            )}
            {o.linkedItemRef ? <span className="text-xs text-muted-foreground">{`Ref: ${String(o.linkedItemRef)}`}</span> : null}
          </div>
          <div className="mt-1 text-sm">
            {text ? <FittedText text={text} /> : <span className="italic text-muted-foreground">No description provided</span>}
          </div>
          {sourceText ? (
            <div className="mt-1">
              <Button type="button" variant="link" size="sm" className="h-auto p-0 text-xs" onClick={() => setShowNote((v) => !v)} aria-expanded={showNote}>
                <FileTextIcon />
                {showNote ? 'Hide original note' : 'Show original note'}
              </Button>
              {showNote ? (
                <div className="mt-1 rounded bg-muted p-2 text-xs">
                  <span className="font-medium">Original note:</span> {`“${sourceText}”`}
                </div>
              ) : null}
            </div>
          ) : null}
        </div>
        <div className="flex shrink-0 items-center gap-1">
          <Button type="button" variant="ghost" size="icon" aria-label="Edit observation" onClick={() => props.onEdit(o)}>
            <PencilIcon />
          </Button>
          {actionMenu.activeMenuId !== menuId ? (
            // Only the open card mounts its menu; the others keep a plain button that opens it.
            <Button
              type="button"
              variant="ghost"
              size="icon"
              aria-label={`Actions for observation ${itemNo}`}
              aria-haspopup="menu"
              aria-expanded={false}
              onClick={() => actionMenu.onOpenChange(menuId, true)}
            >
              <MoreVerticalIcon />
            </Button>
          ) : (
            <DropdownMenu open onOpenChange={(open) => actionMenu.onOpenChange(menuId, open)} modal={false}>
              <DropdownMenuTrigger asChild>
                <Button type="button" variant="ghost" size="icon" aria-label={`Actions for observation ${itemNo}`}>
                  <MoreVerticalIcon />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                {linkEntry ? (
                  <DropdownMenuItem onSelect={() => props.onViewLinkedMW!(props.linkedMwId!)}>
                    <Link2Icon />
                    {`Linked: ${props.linkedMwSerial || 'MW Cert'}`}
                  </DropdownMenuItem>
                ) : createEntry ? (
                  <DropdownMenuItem onSelect={() => props.onCreateRemedialMW!(o)} disabled={isLocked}>
                    Create Minor Works
                  </DropdownMenuItem>
                ) : null}
                {dangerEntry ? (
                  <DropdownMenuItem onSelect={props.dangerNoticeAction!.onSelect} disabled={props.dangerNoticeAction!.disabled}>
                    {props.dangerNoticeAction!.label}
                  </DropdownMenuItem>
                ) : null}
                {builderEntry ? (
                  <DropdownMenuItem onSelect={() => builderEntry.onConvert(o)} disabled={isLocked || converting}>
                    {converting ? <Loader2Icon className="animate-spin" /> : <SparklesIcon />}
                    {converting ? 'Building observation...' : 'Observation Builder'}
                  </DropdownMenuItem>
                ) : null}
                {linkEntry || createEntry || dangerEntry || builderEntry ? <DropdownMenuSeparator /> : null}
                <DropdownMenuItem variant="destructive" onSelect={() => props.onDelete(o.id)} disabled={isLocked}>
                  <Trash2Icon />
                  Delete
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          )}
        </div>
      </div>
    </div>
  );
}

export const ObservationCard = memo(ObservationCardView) as typeof ObservationCardView;
