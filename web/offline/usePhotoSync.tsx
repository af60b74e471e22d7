// The photo sync state lives with its provider; screens that import it from here keep working.
export {usePhotoSync} from '../photos/PhotoSyncProvider.tsx';
