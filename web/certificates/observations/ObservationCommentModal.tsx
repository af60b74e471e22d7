import {BookOpenIcon, CameraIcon, ImagePlusIcon, Loader2Icon, XIcon} from 'lucide-react';
import {useCallback, useEffect, useRef, useState} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {cameraErrorMessage, captureCameraPhoto, isNativeCameraAvailable} from '../../platform/devices.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {getOfflineOwner, isSameOwner, type OfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {isLocalPhotoRef, LOCAL_PHOTO_PREFIX, localPhotoId} from '../../offline/rules/photoReferences.ts';
import {
  addToUploadQueue,
  clearPhotoDraft,
  deletePhotoBlob,
  detachObservationPhoto,
  discardUnusedLocalPhotos,
  flushPhotoDrafts,
  getOwnedUploadQueue,
  loadPhotoReplacements,
  makePhotoThumbnail,
  markUploadNeedsAttention,
  PHOTO_QUEUE_UPDATED_EVENT,
  PHOTO_UPLOADED_EVENT,
  removeFromUploadQueue,
  resolvePhotoReplacement,
  retargetPhotoRefs,
  savePhotoBlob,
  savePhotoDraft,
  type ObservationPhotoDraft,
} from '../../offline/photoStore.ts';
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
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Textarea} from '../../ui/textarea.tsx';
import {ReadOnlyProvider, useFieldDisabled} from '../../ui/read-only.tsx';
import {createId} from '../../base/createId.ts';
import {ObservationLibraryDialog} from '../eicr/ObservationLibraryDialog.tsx';
import {ObservationPhotoViewer} from '../eicr/ObservationPhotoViewer.tsx';
import {isScheduleItemRef} from '../../domain/observationOrder.ts';
import {SegmentedControl} from '../../ui/SegmentedControl.tsx';
import {usePhotoPreviews} from './usePhotoPreviews.tsx';

export const COMMENT_SOFT_LIMIT = 250;
const CODES = ['C1', 'C2', 'C3', 'FI', 'N/A'] as const;
const CODE_OPTIONS = CODES.map((c) => ({value: c, label: c}));

export const MSG = {
  draftsUnreadable: 'Photo drafts could not be opened on this device. Reopen the editor to retry.',
  draftNotSaved: 'This photo draft could not be saved on this device. Keep the editor open and retry saving.',
  allPhotosFailed: 'The selected photos could not be attached.',
  photoProcessing: 'Please wait for the photo to finish processing.',
  photosProcessingOnClose: 'Please wait for the selected photos to finish processing.',
  commentRequired: 'An observation comment is required.',
  codeRequired: 'Please select a classification code.',
  wrongOwner: 'Sign into the original account to save this observation. Your photos remain on this device.',
  markedNotSaved: 'The marked photo could not be saved on this device. Please try again.',
  notSavedLocally: 'Your observation could not be saved on this device. Your photos remain in the editor. Please retry.',
  ownerChangedWhileSaving: 'Your account changed while saving. Your photos remain saved for the original account.',
  saveFailed: 'The observation could not be saved. Your photos remain in the editor.',
  needsAttention: 'Photo link needs attention. Save this observation to link its retained photos.',
  deleteNeedsSession: 'Photo deletion needs a saved report and active session.',
  deletePhotoFailed: 'Failed to delete photo. Please try again.',
} as const;

/** The observation fields the dialog edits; every other member passed in travels through unchanged. */
export interface ObservationDraftFields {
  id?: string;
  reportId?: string | null;
  observationText?: string | null;
  code?: string | null;
  locationReference?: string | null;
  linkedItemRef?: string | null;
  photos?: string[] | null;
  [key: string]: unknown;
}

export interface ObservationForm extends ObservationDraftFields {
  id: string;
  reportId: string | null;
  photos: string[];
}

export type ObservationSubmitResult = {locallySaved: boolean; observationId?: string | null} | void;

export interface ObservationCommentModalProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  reportId: string | null;
  /** The starting observation; absent for a blank form (code "C3"). */
  observation?: ObservationDraftFields | null;
  isEditing: boolean;
  /** Offer this device's unsaved photo drafts of the same observation when opening (the observations step in live mode). */
  recoverPhotoDrafts?: boolean;
  /** Saves the observation; {locallySaved: false} keeps the dialog open with its text and photos. */
  onSubmit: (observation: ObservationForm) => Promise<ObservationSubmitResult>;
  /** Editing only: deletes the observation (after the dialog's own confirmation). */
  onDelete?: () => void;
  /** A locked or view-only report: the observation is shown with every field disabled and nothing is saved. */
  readOnly?: boolean;
}

function buildForm(observation: ObservationDraftFields | null | undefined, reportId: string | null): ObservationForm {
  const source = observation ? {...observation} : {code: 'C3'};
  return {
    ...source,
    id: typeof source.id === 'string' && source.id ? source.id : createId(),
    reportId: (source as ObservationDraftFields).reportId || reportId,
    photos: Array.isArray((source as ObservationDraftFields).photos) ? [...((source as ObservationDraftFields).photos as string[])] : [],
  };
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function isFormDirty(opened: ObservationForm, now: ObservationForm): boolean {
  return (
    str(opened.observationText) !== str(now.observationText) ||
    str(opened.code) !== str(now.code) ||
    str(opened.locationReference) !== str(now.locationReference) ||
    opened.photos.length !== now.photos.length ||
    opened.photos.some((p, i) => p !== now.photos[i])
  );
}

/** An older draft merged into the form: its added photos, minus those it removed, each at its newest reference. */
export function mergeClaimedDraft(form: ObservationForm, draft: ObservationPhotoDraft, resolve: (ref: string) => string = (r) => r): ObservationForm {
  const base = draft.base as ObservationDraftFields;
  const value = draft.value as ObservationDraftFields;
  const basePhotos = new Set(Array.isArray(base.photos) ? base.photos : []);
  const valuePhotos = Array.isArray(value.photos) ? value.photos : [];
  const added = valuePhotos.filter((p) => !basePhotos.has(p));
  const removed = new Set([...basePhotos].filter((p) => !valuePhotos.includes(p)));
  const photos = [...new Set([...added, ...form.photos.filter((p) => !removed.has(p))].map(resolve))];
  const next: ObservationForm = {...form, id: typeof value.id === 'string' && value.id ? value.id : form.id, photos};
  for (const key of ['observationText', 'code', 'locationReference'] as const) {
    if (str(base[key]) !== str(value[key])) next[key] = value[key];
  }
  return next;
}

/**
 * The one dialog for adding or editing a single observation: comment, code,
 * location and photos. Photos stay on the device (with a photo draft that
 * survives a reload) until the observation is saved and they are queued.
 */
export function ObservationCommentModal(props: ObservationCommentModalProps) {
  const {isOpen, onOpenChange, reportId, observation, isEditing, recoverPhotoDrafts = false, onSubmit, onDelete} = props;
  // A locked report cannot take the save, so the dialog only shows the observation (and claims no photo draft).
  const readOnly = useFieldDisabled(props.readOnly);
  const readOnlyRef = useRef(readOnly);
  readOnlyRef.current = readOnly;
  const {apiToken} = useAuth();
  const [form, setFormState] = useState<ObservationForm>(() => buildForm(observation, reportId));
  const formRef = useRef(form);
  const openedRef = useRef(form);
  const [shown, setShown] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [processing, setProcessing] = useState<{done: number; total: number} | null>(null);
  const [viewerIndex, setViewerIndex] = useState<number | null>(null);
  const [pendingPhotoDelete, setPendingPhotoDelete] = useState<string | null>(null);
  const [deletingPhoto, setDeletingPhoto] = useState(false);
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [capturing, setCapturing] = useState(false);

  // Per opening: the photos this editor created, what each marked copy replaces, the owner, the claimed draft.
  const created = useRef<string[]>([]);
  const replacements = useRef(new Map<string, string[]>());
  const ownerAtOpen = useRef<OfflineOwner | null>(null);
  const submitted = useRef(false);
  const draftRef = useRef<ObservationPhotoDraft | null>(null);
  const storingRef = useRef<{id: string; sources?: string[]} | undefined>(undefined);
  const releaseClaim = useRef<(() => void) | null>(null);
  const savingRef = useRef(false);
  const generation = useRef(0);

  const setForm = useCallback((next: ObservationForm | ((f: ObservationForm) => ObservationForm)) => {
    const value = typeof next === 'function' ? next(formRef.current) : next;
    formRef.current = value;
    setFormState(value);
  }, []);

  // Opening: a fresh form, or the newest unsaved photo draft of the same observation on this device.
  useEffect(() => {
    if (!isOpen) return;
    const mine = ++generation.current;
    created.current = [];
    replacements.current = new Map();
    submitted.current = false;
    draftRef.current = null;
    storingRef.current = undefined;
    const owner = getOfflineOwner();
    ownerAtOpen.current = owner;
    const initial = buildForm(observation, reportId);
    openedRef.current = initial;
    setForm(initial);
    setError(null);
    setViewerIndex(null);
    setPendingPhotoDelete(null);
    setConfirmDiscard(false);
    setConfirmDelete(false);
    void loadPhotoReplacements();
    if (!(recoverPhotoDrafts && reportId && owner) || readOnlyRef.current) {
      setShown(true);
      return () => undefined;
    }
    setShown(false);
    const fresh: ObservationPhotoDraft = {
      id: createId(),
      owner,
      reportId,
      isNew: !isEditing,
      base: initial,
      value: initial,
      localIds: [],
      replacements: [],
      updated: Date.now(),
      submitted: false,
    };
    releaseClaim.current = flushPhotoDrafts(
      fresh,
      (draft) => {
        if (mine !== generation.current) return;
        draftRef.current = draft;
        if (draft.id !== fresh.id) {
          const merged = mergeClaimedDraft(initial, draft, resolvePhotoReplacement);
          created.current = [...draft.localIds];
          replacements.current = new Map(draft.replacements.map((r) => [r.localId, [...r.replaces]]));
          setForm(merged);
        }
        setShown(true);
      },
      () => {
        if (mine !== generation.current) return;
        setError(MSG.draftsUnreadable);
        setShown(true);
      },
    );
    return () => {
      releaseClaim.current?.();
      releaseClaim.current = null;
    };
    // Opening is keyed on isOpen only: the caller's object may be rebuilt on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  // Every change of the form reaches the held photo draft once local photos are involved.
  const writeDraft = useCallback(async (patch: Partial<ObservationPhotoDraft> = {}) => {
    const draft = draftRef.current;
    if (!draft) return;
    const next: ObservationPhotoDraft = {
      ...draft,
      value: formRef.current,
      localIds: [...created.current],
      replacements: [...replacements.current].map(([localId, replaces]) => ({localId, replaces})),
      updated: Date.now(),
      ...patch,
    };
    const storing = 'storing' in patch ? patch.storing : storingRef.current;
    if (storing && formRef.current.photos.includes(`${LOCAL_PHOTO_PREFIX}${storing.id}`)) {
      storingRef.current = undefined;
      delete next.storing;
    } else if (storing) {
      next.storing = storing;
    } else {
      delete next.storing;
    }
    draftRef.current = next;
    await savePhotoDraft(next);
  }, []);

  useEffect(() => {
    const draft = draftRef.current;
    if (!isOpen || !shown || !draft || savingRef.current) return;
    if (created.current.length === 0 && draft.localIds.length === 0 && !storingRef.current) return;
    writeDraft().catch(() => setError(MSG.draftNotSaved));
  }, [form, isOpen, shown, writeDraft]);

  // An upload finished while the editor is open: the reference becomes the server's.
  useEffect(() => {
    if (!isOpen) return;
    const onUploaded = (event: Event) => {
      const detail = (event as CustomEvent<{oldUrl?: string; newUrl?: string}>).detail;
      if (!detail?.oldUrl || !detail.newUrl) return;
      const {oldUrl, newUrl} = detail;
      if (!formRef.current.photos.includes(oldUrl)) return;
      setForm((f) => ({...f, photos: f.photos.map((p) => (p === oldUrl ? newUrl : p))}));
    };
    window.addEventListener(PHOTO_UPLOADED_EVENT, onUploaded);
    return () => window.removeEventListener(PHOTO_UPLOADED_EVENT, onUploaded);
  }, [isOpen, setForm]);

  const previews = usePhotoPreviews(isOpen ? form.photos.map(resolvePhotoReplacement) : []);

  const ownerStillHere = () => !!ownerAtOpen.current && isSameOwner(ownerAtOpen.current, getOfflineOwner());

  // ---- photos -----------------------------------------------------------------------------

  const addFiles = async (files: readonly File[]) => {
    if (files.length === 0 || processing) return;
    const startDraft = draftRef.current;
    const startId = formRef.current.id;
    let failed = 0;
    setError(null);
    setProcessing({done: 0, total: files.length});
    for (const [index, file] of files.entries()) {
      try {
        const image = await makePhotoThumbnail(file);
        const localId = createId();
        if (draftRef.current?.id !== startDraft?.id) throw new Error('The photo draft changed.');
        if (draftRef.current) {
          storingRef.current = {id: localId};
          await writeDraft({storing: {id: localId}});
        }
        await savePhotoBlob(localId, image);
        if (draftRef.current?.id !== startDraft?.id || formRef.current.id !== startId || !ownerStillHere()) {
          if (!draftRef.current) await deletePhotoBlob(localId).catch(() => undefined);
          failed += files.length - index;
          break;
        }
        created.current.push(localId);
        setForm((f) => ({...f, photos: [...f.photos, `${LOCAL_PHOTO_PREFIX}${localId}`]}));
      } catch (cause) {
        console.warn('[ObservationEditor] A photo could not be attached', cause);
        failed += 1;
      }
      setProcessing({done: index + 1, total: files.length});
    }
    setProcessing(null);
    if (failed === files.length) setError(MSG.allPhotosFailed);
    else if (failed > 0) setError(`${failed} of ${files.length} photos could not be attached. The remaining photos were added.`);
  };

  // The mobile shell's own camera; elsewhere the camera tile is a file choice that asks for the rear camera.
  const captureNative = async () => {
    if (capturing || processing) return;
    setCapturing(true);
    try {
      const file = await captureCameraPhoto('observation-photo');
      if (file) await addFiles([file]);
    } catch (cause) {
      setError(cameraErrorMessage(cause));
    } finally {
      setCapturing(false);
    }
  };

  const removePhoto = async (ref: string) => {
    setDeletingPhoto(true);
    try {
      const current = resolvePhotoReplacement(ref);
      if (!isLocalPhotoRef(current)) {
        const saved = form.reportId || reportId;
        if (!apiToken || !saved || !form.id) {
          setError(MSG.deleteNeedsSession);
          return;
        }
        try {
          await detachObservationPhoto(API_BASE_URL, {token: apiToken, reportId: saved, observationId: form.id, url: current});
        } catch {
          setError(MSG.deletePhotoFailed);
          return;
        }
      }
      setForm((f) => ({...f, photos: f.photos.filter((p) => p !== ref && p !== current)}));
      const localId = localPhotoId(current);
      if (localId) {
        created.current = created.current.filter((id) => id !== localId);
        await removeFromUploadQueue(localId).catch(() => undefined);
        await deletePhotoBlob(localId).catch(() => undefined);
      }
    } finally {
      setDeletingPhoto(false);
      setPendingPhotoDelete(null);
    }
  };

  const viewable = form.photos.map((ref) => ({ref, preview: previews.get(resolvePhotoReplacement(ref))})).filter((p) => p.preview?.status === 'ready');

  const saveMarkedPhoto = async (image: Blob) => {
    const viewed = viewerIndex === null ? undefined : viewable[viewerIndex]?.ref;
    if (!viewed) throw new Error('The photo is no longer in this observation.');
    const startDraft = draftRef.current;
    const resolved = resolvePhotoReplacement(viewed);
    const viewedLocal = localPhotoId(resolved);
    let prior = viewedLocal ? replacements.current.get(viewedLocal) : undefined;
    if (!prior && viewedLocal) prior = (await getOwnedUploadQueue().catch(() => [])).find((i) => i.localId === viewedLocal)?.replacesPhotos;
    const replaced = [...new Set([viewed, resolved, ...(prior ?? [])])];
    const localId = createId();
    if (draftRef.current) {
      storingRef.current = {id: localId, sources: replaced};
      await writeDraft({storing: {id: localId, sources: replaced}});
    }
    await savePhotoBlob(localId, image);
    if (draftRef.current?.id !== startDraft?.id || !ownerStillHere()) return;
    replacements.current.set(localId, replaced);
    created.current.push(localId);
    const next = `${LOCAL_PHOTO_PREFIX}${localId}`;
    setForm((f) => ({...f, photos: f.photos.map((p) => (p === viewed || p === resolved ? next : p))}));
    setViewerIndex(null);
  };

  // ---- saving and closing -----------------------------------------------------------------

  const localIdsOf = (photos: readonly string[]) => photos.map(localPhotoId).filter((id): id is string => id !== null);

  const save = async () => {
    if (savingRef.current || readOnlyRef.current) return;
    if (processing) return setError(MSG.photoProcessing);
    const current = formRef.current;
    if (!str(current.observationText).trim()) return setError(MSG.commentRequired);
    if (!str(current.code)) return setError(MSG.codeRequired);
    if (!ownerStillHere()) return setError(MSG.wrongOwner);
    savingRef.current = true;
    setSaving(true);
    setError(null);
    const owner = ownerAtOpen.current;
    let draftSubmitted = false;
    let locals: string[] = [];
    try {
      try {
        for (const [localId, replaced] of replacements.current) {
          if (current.photos.includes(`${LOCAL_PHOTO_PREFIX}${localId}`)) await retargetPhotoRefs(replaced, `${LOCAL_PHOTO_PREFIX}${localId}`);
        }
      } catch {
        throw new Error(MSG.markedNotSaved);
      }
      const observationToSave: ObservationForm = {
        ...current,
        reportId: current.reportId || reportId,
        photos: [...new Set(current.photos.map(resolvePhotoReplacement))],
      };
      locals = localIdsOf(observationToSave.photos);
      const asksFirst = isEditing && observationToSave.code === 'N/A' && isScheduleItemRef(openedRef.current.linkedItemRef);
      if (draftRef.current && locals.length > 0) {
        await writeDraft({value: observationToSave, submitted: !asksFirst});
        draftSubmitted = !asksFirst;
      }
      let observationId = observationToSave.id;
      const queue = (state?: 'pending') =>
        Promise.all(
          locals.map((localId) =>
            addToUploadQueue({
              localId,
              observationId,
              reportId: observationToSave.reportId ?? '',
              timestamp: Date.now(),
              ...(state ? {state} : {}),
              ...(replacements.current.has(localId) ? {replacesPhotos: replacements.current.get(localId)} : {}),
            }),
          ),
        );
      await queue();
      const result = await onSubmit(observationToSave);
      if (result && result.locallySaved === false) throw new Error(MSG.notSavedLocally);
      if (!isSameOwner(owner, getOfflineOwner())) throw new Error(MSG.ownerChangedWhileSaving);
      if (result && result.observationId && result.observationId !== observationId) {
        await Promise.all(locals.map((id) => removeFromUploadQueue(id).catch(() => undefined)));
        observationId = result.observationId;
      }
      submitted.current = true;
      await discardUnusedLocalPhotos(locals, created.current, [...replacements.current.values()]).catch(() => undefined);
      await queue('pending');
      window.dispatchEvent(new Event(PHOTO_QUEUE_UPDATED_EVENT));
      if (draftRef.current) await clearPhotoDraft(draftRef.current).catch(() => undefined);
      draftRef.current = null;
      releaseClaim.current?.();
      releaseClaim.current = null;
      onOpenChange(false);
    } catch (cause) {
      if (draftSubmitted && draftRef.current) await writeDraft({submitted: false}).catch(() => undefined);
      await Promise.all(locals.map((id) => markUploadNeedsAttention(id, MSG.needsAttention).catch(() => undefined)));
      setError(cause instanceof Error && cause.message ? cause.message : MSG.saveFailed);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const finishClose = (discarded: boolean) => {
    const draft = draftRef.current;
    if (discarded && draft) void clearPhotoDraft(draft).catch(() => undefined);
    if (!submitted.current && (!draft || (discarded && isSameOwner(draft.owner, getOfflineOwner())))) {
      for (const id of created.current) {
        void removeFromUploadQueue(id).catch(() => undefined);
        void deletePhotoBlob(id).catch(() => undefined);
      }
      created.current = [];
    }
    draftRef.current = null;
    releaseClaim.current?.();
    releaseClaim.current = null;
    setConfirmDiscard(false);
    onOpenChange(false);
  };

  const requestClose = () => {
    if (savingRef.current) return;
    if (processing) return setError(MSG.photosProcessingOnClose);
    if (isFormDirty(openedRef.current, formRef.current)) return setConfirmDiscard(true);
    finishClose(true);
  };

  // ---- layout ------------------------------------------------------------------------------

  const length = str(form.observationText).length;
  const over = length > COMMENT_SOFT_LIMIT;
  const near = length > COMMENT_SOFT_LIMIT * 0.9;
  const busy = saving || !!processing || deletingPhoto || capturing || readOnly;
  const mainLabel = saving
    ? 'Saving...'
    : processing
      ? processing.total > 1
        ? `Processing photos ${processing.done}/${processing.total}...`
        : 'Processing photo...'
      : isEditing
        ? 'Update Observation'
        : 'Add Observation';

  return (
    <>
      <Dialog open={isOpen && shown} onOpenChange={(open) => (open ? undefined : requestClose())}>
        <DialogContent className="sm:max-w-lg" data-testid="observation-dialog">
          <DialogHeader>
            <DialogTitle>{isEditing ? 'Edit Observation' : 'Add New Observation'}</DialogTitle>
            <DialogDescription>
              {readOnly
                ? 'Technical content is read-only.'
                : isEditing
                  ? 'Update the details for this observation.'
                  : 'Add a general observation not linked to a specific checklist item.'}
            </DialogDescription>
          </DialogHeader>
          <ReadOnlyProvider readOnly={readOnly}>
            <form
              className="flex flex-col gap-4"
              onSubmit={(e) => {
                e.preventDefault();
                void save();
              }}
            >
              <div className="flex flex-col gap-1.5">
                <div className="flex items-center justify-between">
                  <Label htmlFor="observation-comment">Comment</Label>
                  {!isEditing && !readOnly ? (
                    <Button
                      type="button"
                      variant="ghost"
                      size="sm"
                      title="Fill from the observation library"
                      aria-label="Fill from the observation library"
                      onClick={() => setLibraryOpen(true)}
                    >
                      <BookOpenIcon />
                      Fill
                    </Button>
                  ) : null}
                </div>
                <Textarea
                  id="observation-comment"
                  rows={6}
                  className="resize-y"
                  placeholder="Describe the observation..."
                  value={str(form.observationText)}
                  onChange={(e) => setForm((f) => ({...f, observationText: e.target.value}))}
                />
                <div className="h-1 w-full overflow-hidden rounded bg-muted" aria-hidden="true">
                  <div
                    className={cn('h-full transition-all', over ? 'bg-red-500' : near ? 'bg-amber-500' : 'bg-primary')}
                    style={{width: `${Math.min(100, (length / COMMENT_SOFT_LIMIT) * 100)}%`}}
                  />
                </div>
                <p className={cn('text-xs', over ? 'text-red-600' : near ? 'text-amber-600' : 'text-muted-foreground')} data-testid="comment-counter">
                  {`${length} / ${COMMENT_SOFT_LIMIT} characters`}
                  {over ? ' · Keep it concise for readability' : ''}
                </p>
              </div>
              <div className="flex flex-col gap-1.5">
                <Label>Code</Label>
                <SegmentedControl
                  ariaLabel="Observation code"
                  value={str(form.code)}
                  options={CODE_OPTIONS}
                  disabled={readOnly}
                  onValueChange={(code) => setForm((f) => ({...f, code}))}
                />
              </div>
              <div className="flex flex-col gap-1.5">
                <Label htmlFor="observation-location">Location</Label>
                <Input
                  id="observation-location"
                  placeholder={'e.g., "Kitchen" or "Boiler Room"'}
                  value={str(form.locationReference)}
                  onChange={(e) => setForm((f) => ({...f, locationReference: e.target.value}))}
                />
              </div>
              <div className="flex flex-col gap-1.5">
                <Label>Photos</Label>
                <div className="flex flex-wrap gap-2">
                  {form.photos.map((ref) => {
                    const preview = previews.get(resolvePhotoReplacement(ref));
                    const index = viewable.findIndex((v) => v.ref === ref);
                    return (
                      <div key={ref} className="relative size-16 overflow-hidden rounded-md border bg-muted" data-photo-ref={ref}>
                        {preview?.status === 'ready' ? (
                          <button
                            type="button"
                            className="size-full"
                            aria-label="Click to enlarge"
                            title="Click to enlarge"
                            onClick={() => setViewerIndex(index)}
                          >
                            <img src={preview.url} alt="Observation photo" className="size-full object-cover" />
                          </button>
                        ) : (
                          <span className="flex size-full items-center justify-center p-1 text-center text-[10px] text-muted-foreground">
                            {preview?.status === 'unreadable' ? 'Unreadable photo' : 'Loading...'}
                          </span>
                        )}
                        {readOnly ? null : (
                          <button
                            type="button"
                            aria-label="Remove photo"
                            className="absolute right-0.5 top-0.5 rounded-full bg-background/80 p-0.5"
                            onClick={() => setPendingPhotoDelete(ref)}
                            disabled={busy}
                          >
                            <XIcon className="size-3" />
                          </button>
                        )}
                      </div>
                    );
                  })}
                  {readOnly ? null : isNativeCameraAvailable() ? (
                    <button
                      type="button"
                      className="flex size-16 flex-col items-center justify-center gap-1 rounded-md border border-dashed text-[10px] disabled:opacity-50"
                      title="Take an observation photo"
                      aria-label="Take an observation photo"
                      disabled={!!processing || capturing}
                      onClick={() => void captureNative()}
                    >
                      {capturing ? <Loader2Icon className="size-4 animate-spin" /> : <CameraIcon className="size-4" />}
                      Camera
                    </button>
                  ) : (
                    <label
                      className={cn(
                        'flex size-16 cursor-pointer flex-col items-center justify-center gap-1 rounded-md border border-dashed text-[10px]',
                        !!processing && 'pointer-events-none opacity-50',
                      )}
                      title="Take an observation photo"
                    >
                      <CameraIcon className="size-4" />
                      Camera
                      <input
                        type="file"
                        accept="image/*"
                        capture="environment"
                        className="sr-only"
                        aria-label="Take an observation photo"
                        disabled={!!processing}
                        onChange={(e) => {
                          const files = [...(e.target.files ?? [])];
                          e.target.value = '';
                          void addFiles(files);
                        }}
                      />
                    </label>
                  )}
                  {readOnly ? null : (
                    <label
                      className={cn(
                        'flex size-16 cursor-pointer flex-col items-center justify-center gap-1 rounded-md border border-dashed text-[10px]',
                        (!!processing || saving) && 'pointer-events-none opacity-50',
                      )}
                      title="Choose observation photos from pictures or files"
                    >
                      <ImagePlusIcon className="size-4" />
                      Photos
                      <input
                        type="file"
                        accept="image/*"
                        multiple
                        className="sr-only"
                        aria-label="Choose observation photos from pictures or files"
                        disabled={!!processing || saving}
                        onChange={(e) => {
                          const files = [...(e.target.files ?? [])];
                          e.target.value = '';
                          void addFiles(files);
                        }}
                      />
                    </label>
                  )}
                </div>
              </div>
              {error ? (
                <p role="alert" className="text-sm text-destructive">
                  {error}
                </p>
              ) : null}
              <DialogFooter className="gap-2 sm:justify-between">
                {isEditing && onDelete && !readOnly ? (
                  <Button type="button" variant="destructive" onClick={() => setConfirmDelete(true)} disabled={busy}>
                    Delete
                  </Button>
                ) : (
                  <span />
                )}
                <div className="flex gap-2">
                  <Button type="button" variant="outline" onClick={requestClose} disabled={saving}>
                    {readOnly ? 'Close' : 'Cancel'}
                  </Button>
                  {readOnly ? null : (
                    <Button type="submit" disabled={busy}>
                      {saving || processing ? <Loader2Icon className="animate-spin" /> : null}
                      {mainLabel}
                    </Button>
                  )}
                </div>
              </DialogFooter>
            </form>
          </ReadOnlyProvider>
        </DialogContent>
      </Dialog>

      {viewerIndex !== null && viewable[viewerIndex]?.preview?.status === 'ready' ? (
        <ObservationPhotoViewer
          src={(viewable[viewerIndex]!.preview as {url: string}).url}
          photoIndex={viewerIndex}
          photoCount={viewable.length}
          onSelectPhoto={setViewerIndex}
          onClose={() => setViewerIndex(null)}
          onSavePhoto={readOnly ? undefined : saveMarkedPhoto}
        />
      ) : null}

      <ObservationLibraryDialog
        open={libraryOpen}
        onOpenChange={setLibraryOpen}
        onSelect={(t) => setForm((f) => ({...f, observationText: t.observationText, code: t.code}))}
      />

      <AlertDialog open={pendingPhotoDelete !== null} onOpenChange={(open) => (!open && !deletingPhoto ? setPendingPhotoDelete(null) : undefined)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete this photo?</AlertDialogTitle>
            <AlertDialogDescription>This will remove the photo from this observation. You can add it again if needed.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel disabled={deletingPhoto}>Cancel</AlertDialogCancel>
            <AlertDialogAction
              disabled={deletingPhoto}
              onClick={(e) => {
                e.preventDefault();
                if (pendingPhotoDelete) void removePhoto(pendingPhotoDelete);
              }}
            >
              {deletingPhoto ? 'Deleting...' : 'Delete Photo'}
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>

      <AlertDialog open={confirmDiscard} onOpenChange={setConfirmDiscard}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Discard unsaved changes?</AlertDialogTitle>
            <AlertDialogDescription>Your observation changes have not been saved. If you leave now, they will be lost.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Keep editing</AlertDialogCancel>
            <AlertDialogAction onClick={() => finishClose(true)}>Discard changes</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>

      <AlertDialog open={confirmDelete} onOpenChange={setConfirmDelete}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Are you sure?</AlertDialogTitle>
            <AlertDialogDescription>This action cannot be undone. This will permanently delete this observation.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              onClick={() => {
                setConfirmDelete(false);
                onDelete?.();
              }}
            >
              Delete Observation
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}
