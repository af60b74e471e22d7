/**
 * The image at `url` turned a quarter (or any right angle) on a white canvas
 * with its sides swapped, as a JPEG data URL at full quality so a sheet read
 * after turning loses nothing.
 */
export async function rotateDataUrl(url: string, degrees: number): Promise<string> {
  const image = new Image();
  image.src = url;
  await image.decode();
  const quarter = Math.abs(degrees) % 180 === 90;
  const canvas = document.createElement('canvas');
  canvas.width = quarter ? image.naturalHeight : image.naturalWidth;
  canvas.height = quarter ? image.naturalWidth : image.naturalHeight;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Failed to get 2D context');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.translate(canvas.width / 2, canvas.height / 2);
  ctx.rotate((degrees * Math.PI) / 180);
  ctx.drawImage(image, -image.naturalWidth / 2, -image.naturalHeight / 2);
  return canvas.toDataURL('image/jpeg', 1);
}
