// Observation photos on the real app as the stack serves it: an upload made from a signed-in
// page, as the photo queue sends it, and the observation's dialog that shows the photos.
import type {Locator, Page} from 'playwright-core';
import {goInApp} from '../certificates/stackPage.ts';

export interface ObservationPhotoTarget {
  reportId: string;
  observationId: string;
  /** The observation's "local:<id>" reference waiting for this upload. */
  localPhotoId: string;
}

/** Uploads a small PNG for the observation's local reference with the page's session; answers the server's reply. */
export async function uploadObservationPhoto(page: Page, target: ObservationPhotoTarget): Promise<{status: number; body: {url?: string; photos?: string[]}}> {
  return await page.evaluate(async ({reportId, observationId, localPhotoId}) => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 24;
    const context = canvas.getContext('2d')!;
    context.fillStyle = '#c2410c';
    context.fillRect(0, 0, 24, 24);
    const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
    const form = new FormData();
    form.append('reportId', reportId);
    form.append('observationId', observationId);
    form.append('localPhotoId', localPhotoId);
    form.append('file', blob, 'photo.png');
    const res = await fetch('/api/assets/attach-observation-photo', {
      method: 'POST',
      body: form,
      headers: {Authorization: `Bearer ${localStorage.getItem('kelvanor-auth-token') ?? ''}`},
    });
    return {status: res.status, body: (await res.json()) as {url?: string; photos?: string[]}};
  }, target);
}

/** Opens the report's only observation in its dialog; the caller waits for what the photo area shows. */
export async function openObservation(page: Page, reportId: string): Promise<Locator> {
  if (!page.url().endsWith(`/eicr/${reportId}/step/1`)) await goInApp(page, `/eicr/${reportId}/step/1`);
  await page.getByRole('button', {name: '2. Observations'}).click({timeout: 60_000});
  await page.getByRole('button', {name: 'Edit observation'}).click({timeout: 60_000});
  return page.getByRole('dialog', {name: 'Edit Observation'});
}

/** Whether the dialog's photo is drawn from loaded bytes. */
export async function photoIsShown(dialog: Locator): Promise<boolean> {
  const image = dialog.getByRole('img', {name: 'Observation photo'});
  await image.waitFor({timeout: 30_000});
  return await image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0);
}
