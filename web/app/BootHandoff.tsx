import {useEffect} from 'react';
import {bootGuard} from './boot/bootGuard.ts';

/** Ends the page's boot on the first mount of the app: records success and hides the splash. */
export function BootHandoff() {
  useEffect(() => {
    bootGuard()?.markAppReady();
  }, []);
  return null;
}
