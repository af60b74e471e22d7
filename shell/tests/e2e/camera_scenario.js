// The camera in the window, on WebKit's mock capture devices. A signed-in member
// with a logbook visit on this device only (no API server: the visit comes from the
// device's copy) opens a fault's "Add photo", takes a photo with "Take Photo" and
// the capture button, and the dialog's JPEG shows as the fault's thumbnail. The
// microphone, which the window never grants, stays refused.
(() => {
  if (location.origin !== 'kelvanor://localhost') return;
  const REPORT = '__REPORT__';
  const bridge = window.__KELVANOR_BRIDGE__;
  const state = JSON.parse(sessionStorage.getItem('e2e-camera') || '{"stage":"first","results":{}}');
  const save = () => sessionStorage.setItem('e2e-camera', JSON.stringify(state));
  const TOKEN_KEY = 'kelvanor-auth-token';
  const MEMBER = 'e2e-camera-member';
  const COMPANY = 'e2e-camera-company';
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const waitFor = async (what, find, tries = 400) => {
    for (let i = 0; i < tries; i++) {
      const found = find();
      if (found) return found;
      await sleep(50);
    }
    throw new Error(`${what} did not appear`);
  };
  const buttonNamed = (root, name) =>
    [...root.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') || b.textContent.trim()) === name && !b.disabled);
  const finish = async () => {
    localStorage.removeItem(TOKEN_KEY);
    sessionStorage.removeItem('e2e-camera');
    await bridge.invoke('test:write', {path: REPORT, text: JSON.stringify(state.results)});
    await bridge.invoke('test:quit');
  };

  // The session a sign-in stores; the page reads the member from the token's claims.
  const memberToken = () => {
    const part = (value) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
    const claims = {sub: MEMBER, name: 'Camera Member', role: 'admin', companyId: COMPANY, exp: Math.floor(Date.now() / 1000) + 3600};
    return `${part({alg: 'HS256', typ: 'JWT'})}.${part(claims)}.unsigned`;
  };

  // One draft visit with one failed fitting and its open fault, as the device keeps them.
  const seedLogbook = async () => {
    const base = {companyId: COMPANY, clientId: 'e2e-camera-client', creatorId: MEMBER, createdAt: '2026-12-01T09:00:00.000Z'};
    const fitting = {group: 'Building 1', assetNumber: 'EL-01', location: 'Stair 1', fittingType: 'Bulkhead', ratedDurationMinutes: '180'};
    const tables = {
      el_logbooks: [{...base, id: 'e2e-camera-logbook', assigneeId: MEMBER, siteAddress: '3 Beacon Way', system_details: {name: 'Depot'}}],
      el_logbook_reports: [
        {
          ...base,
          id: 'e2e-camera-visit',
          logbookId: 'e2e-camera-logbook',
          assigneeId: MEMBER,
          siteAddress: '3 Beacon Way',
          serial_number: 'ELL-0000CAFE',
          system_details: {name: 'Depot'},
          visit_details: {testDate: '2026-12-14', testTime: '09:30', engineer: 'Camera Member', testType: 'MONTHLY', method: 'MANUAL'},
          declaration: {},
        },
      ],
      el_lighting_assets: [{...base, id: 'e2e-camera-fitting', logbookId: 'e2e-camera-logbook', details: fitting}],
      el_lighting_results: [
        {
          ...base,
          id: 'e2e-camera-result',
          logbookId: 'e2e-camera-logbook',
          reportId: 'e2e-camera-visit',
          assetId: 'e2e-camera-fitting',
          asset_snapshot: fitting,
          details: {outcome: 'FAIL', functional: 'FAIL', supplyRestored: '', visual: '', elapsedMinutes: '', reason: 'Lamp does not light', notes: ''},
        },
      ],
      el_lighting_faults: [
        {
          ...base,
          id: 'e2e-camera-fault',
          logbookId: 'e2e-camera-logbook',
          reportId: 'e2e-camera-visit',
          resultId: 'e2e-camera-result',
          assetId: 'e2e-camera-fitting',
          details: {failureDate: '2026-12-14', reason: 'Lamp does not light', safeguards: '', notification: ''},
          photos: [],
          closedAt: null,
        },
      ],
      el_lighting_repairs: [],
    };
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open('keyval-store');
      request.onupgradeneeded = () => request.result.createObjectStore('keyval');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('keyval', 'readwrite');
      for (const [table, rows] of Object.entries(tables)) tx.objectStore('keyval').put(rows, `lighting:${COMPANY}:${MEMBER}:${table}`);
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  };

  const stages = {
    async first() {
      try {
        const stream = await navigator.mediaDevices.getUserMedia({audio: true});
        stream.getTracks().forEach((track) => track.stop());
        state.results.microphone = {resolved: 'granted'};
      } catch (error) {
        state.results.microphone = {rejected: error.name};
      }
      await seedLogbook();
      localStorage.setItem(TOKEN_KEY, memberToken());
      state.stage = 'visit';
      save();
      await bridge.invoke('reload_app', {path: '/el-logbook/e2e-camera-visit'});
    },
    async visit() {
      const entry = await waitFor('the fault entry', () => document.querySelector('[data-testid="fault-entry"]'));
      (await waitFor('"Add photo"', () => buttonNamed(entry, 'Add photo'))).click();
      const dialog = await waitFor('the photo dialog', () => document.querySelector('[role="dialog"]'));
      (await waitFor('"Take Photo"', () => buttonNamed(dialog, 'Take Photo'))).click();
      const video = await waitFor('the camera preview', () => {
        const found = dialog.querySelector('video');
        return found && found.videoWidth > 0 ? found : null;
      });
      state.results.preview = {width: video.videoWidth, height: video.videoHeight};
      (await waitFor('the capture button', () => buttonNamed(dialog, 'Capture photo'))).click();
      const thumbnail = await waitFor('the thumbnail', () => entry.querySelector('img[alt="Lighting fault or repair evidence"]'));
      const blob = await (await fetch(thumbnail.src)).blob();
      const head = [...new Uint8Array(await blob.slice(0, 3).arrayBuffer())];
      state.results.photo = {type: blob.type, size: blob.size, head};
      state.results.liveTracks = [...document.querySelectorAll('video')].some((v) => v.srcObject?.getTracks().some((t) => t.readyState === 'live'));
    },
  };

  window.addEventListener(
    'load',
    async () => {
      const name = state.stage;
      if (!stages[name]) return;
      try {
        await stages[name]();
        if (name === 'visit') await finish();
      } catch (error) {
        state.results.error = `${name}: ${error.message}`;
        await finish();
      }
    },
    {once: true},
  );
})();
