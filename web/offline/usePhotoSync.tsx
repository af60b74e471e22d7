import {useEffect, useState} from 'react';
import {OFFLINE_OWNER_CHANGED_EVENT} from './offlineOwner.ts';
import {getOwnedUploadQueue, PHOTO_QUEUE_UPDATED_EVENT, type PendingPhotoUpload} from './photoStore.ts';

/** The signed-in owner's photos waiting for upload, kept current as the queue changes. */
export function usePhotoSync(): {pendingUploads: PendingPhotoUpload[]} {
  const [pendingUploads, setPending] = useState<PendingPhotoUpload[]>([]);
  useEffect(() => {
    let generation = 0;
    const load = () => {
      const mine = ++generation;
      getOwnedUploadQueue().then(
        (items) => {
          if (mine === generation) setPending(items);
        },
        () => undefined,
      );
    };
    load();
    window.addEventListener(PHOTO_QUEUE_UPDATED_EVENT, load);
    window.addEventListener(OFFLINE_OWNER_CHANGED_EVENT, load);
    return () => {
      generation++;
      window.removeEventListener(PHOTO_QUEUE_UPDATED_EVENT, load);
      window.removeEventListener(OFFLINE_OWNER_CHANGED_EVENT, load);
    };
  }, []);
  return {pendingUploads};
}
