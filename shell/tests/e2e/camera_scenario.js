// The camera in the window, on WebKit's mock capture devices: the app's pages get
// the rear camera with the constraints of the photo dialog's "Take Photo", and a
// frame drawn to a canvas becomes a JPEG; the microphone stays refused.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const bridge = window.__KELVANOR_BRIDGE__;
  const outcome = async (work) => {
    try {
      return {resolved: await work()};
    } catch (error) {
      return {rejected: error.name};
    }
  };
  const photo = async () => {
    const stream = await navigator.mediaDevices.getUserMedia({video: {facingMode: 'environment', width: {ideal: 1920}, height: {ideal: 1080}}});
    try {
      const video = document.createElement('video');
      video.muted = true;
      video.playsInline = true;
      video.srcObject = stream;
      await video.play();
      for (let i = 0; i < 100 && !video.videoWidth; i++) await new Promise((resolve) => setTimeout(resolve, 50));
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      canvas.getContext('2d').drawImage(video, 0, 0);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.92));
      const head = [...new Uint8Array(await blob.slice(0, 3).arrayBuffer())];
      return {width: canvas.width, height: canvas.height, type: blob.type, size: blob.size, head};
    } finally {
      stream.getTracks().forEach((track) => track.stop());
    }
  };
  window.addEventListener(
    'load',
    async () => {
      const report = {
        photo: await outcome(photo),
        microphone: await outcome(async () => {
          const stream = await navigator.mediaDevices.getUserMedia({audio: true});
          stream.getTracks().forEach((track) => track.stop());
          return 'granted';
        }),
      };
      await bridge.invoke('test:write', {path: '__REPORT__', text: JSON.stringify(report)});
      await bridge.invoke('test:quit');
    },
    {once: true},
  );
})();
