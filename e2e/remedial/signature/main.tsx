import {useState} from 'react';
import {createRoot} from 'react-dom/client';
import {SignaturePad} from '../../../web/certificates/signing/SignaturePad.tsx';
import {SignaturePositioningDialog} from '../../../web/certificates/signing/SignaturePositioningDialog.tsx';
import '../../../web/app/styles.css';

// The pad and the positioning dialog as the account page shows them; each PNG they hand
// back is decoded and its size and visible pixels published for the browser test.
interface Result {
  width: number;
  height: number;
  opaque: number;
}
declare global {
  interface Window {
    signatureResults: Result[];
  }
}
window.signatureResults = [];

async function publish(png: Blob) {
  const bitmap = await createImageBitmap(png);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d')!;
  context.drawImage(bitmap, 0, 0);
  const {data} = context.getImageData(0, 0, bitmap.width, bitmap.height);
  let opaque = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) opaque++;
  window.signatureResults.push({width: bitmap.width, height: bitmap.height, opaque});
}

/** A dark square PNG to position, made in the page. */
async function squareFile(): Promise<File> {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 200;
  const context = canvas.getContext('2d')!;
  context.fillStyle = '#111';
  context.fillRect(0, 0, 200, 200);
  const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
  return new File([blob], 'signature.png', {type: 'image/png'});
}

function Harness() {
  const [file, setFile] = useState<File | null>(null);
  return (
    <main style={{padding: 24, width: 448}}>
      <div style={{width: 400}}>
        <SignaturePad onSave={(png) => void publish(png)} onCancel={() => undefined} />
      </div>
      <button type="button" onClick={() => void squareFile().then(setFile)}>
        Choose image
      </button>
      <SignaturePositioningDialog
        file={file}
        open={file !== null}
        onOpenChange={(open) => (open ? undefined : setFile(null))}
        onConfirm={(png) => void publish(png)}
      />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Harness />);
