import {describe, expect, it} from 'vitest';
import {applyReportPatch} from '../../../domain/reportPatch.ts';
import {minorWorksCircuits} from '../../../output/printData.ts';
import {addCircuitChanges, removeCircuitChanges, sharedChanges, updateCircuitChanges} from './minorWorksCircuitOps.ts';
import {earthingBoxKey, quickStatusKey} from './quickStatus.ts';
import {signMinorWorksDeclaration, typeMinorWorksSignerName} from './minorWorksSigning.ts';

const list = (n: number) => ({circuits: Array.from({length: n}, (_, i) => ({circuitDetails: {circuitDescription: `C${i + 1}`}}))});
const names = (changes: Record<string, unknown> | undefined) =>
  (changes?.['part2_details.circuits'] as {circuitDetails?: {circuitDescription?: string}}[]).map((c) => c.circuitDetails?.circuitDescription ?? '');

describe('quick status display', () => {
  // stored value -> [bonding rows and test results, AM3 earthing boxes]
  const cases: [string, unknown, string | null, string | null][] = [
    ['true', true, 'true', 'true'],
    ['false', false, 'No', 'N/A'],
    ['"true" from an EICR', 'true', 'true', 'true'],
    ['"false" from an EICR', 'false', 'No', 'N/A'],
    ['"N/A"', 'N/A', 'N/A', 'N/A'],
    ['empty text', '', 'N/A', 'N/A'],
    ['missing', undefined, 'N/A', 'N/A'],
    ['null', null, 'N/A', 'N/A'],
    ['another badge key', 'No', 'No', 'No'],
    ['an unknown text', 'maybe', null, null],
  ];
  it.each(cases)('%s', (_, stored, status, box) => {
    expect(quickStatusKey(stored)).toBe(status);
    expect(earthingBoxKey(stored)).toBe(box);
  });
});

describe('circuit list operations', () => {
  it('adds an empty circuit and makes it active, up to three', () => {
    expect(addCircuitChanges(undefined)).toEqual({changes: {'part2_details.circuits': [{}, {}]}, activeIndex: 1});
    expect(addCircuitChanges(list(2))).toMatchObject({activeIndex: 2});
    expect(names(addCircuitChanges(list(2))?.changes)).toEqual(['C1', 'C2', '']);
    expect(addCircuitChanges(list(3))).toBeNull();
  });

  it.each([
    ['circuit 1 never goes', 3, 0, 0, null, null],
    ['an index past the list', 2, 2, 0, null, null],
    ['the active last circuit falls back to the new last', 3, 2, 2, ['C1', 'C2'], 1],
    ['an earlier active circuit stays', 3, 1, 0, ['C1', 'C3'], 0],
    ['removing circuit 2 of 2 while it is active', 2, 1, 1, ['C1'], 0],
  ] as const)('remove: %s', (_, count, index, active, left, nextActive) => {
    const result = removeCircuitChanges(list(count), index, active);
    if (left === null) expect(result).toBeNull();
    else {
      expect(names(result?.changes)).toEqual(left);
      expect(result?.activeIndex).toBe(nextActive);
    }
  });

  it('writes shared values once under part 2 and replaces only the edited circuit', () => {
    expect(sharedChanges({dbReference: 'DB1', dbLocation: 'Hall'})).toEqual({'part2_details.dbReference': 'DB1', 'part2_details.dbLocation': 'Hall'});
    expect(names(updateCircuitChanges(list(3), 1, {circuitDetails: {circuitDescription: 'X'}}) ?? undefined)).toEqual(['C1', 'X', 'C3']);
    expect(updateCircuitChanges(list(1), 1, {})).toBeNull();
  });

  it('the first edit of an older single-circuit record stores the list and keeps the older fields', () => {
    const part2 = {
      circuitDetails: {dbReference: 'DB-A', circuitDescription: 'Kitchen sockets', overcurrent: {bsEn: '60898', rating: '32'}},
      testResults: {continuity: {r1r2: '0.41'}, polaritySatisfactory: 'true'},
      overcurrentProtectiveDevice: 'kept',
    };
    const report = {id: 'mw1', part2_details: part2};
    const [only] = minorWorksCircuits(part2);
    const edited = {...only, testResults: {...(only!.testResults as object), maxZsMeasured: '0.62'}};
    const next = applyReportPatch(report, updateCircuitChanges(part2, 0, edited)!);
    expect(next.part2_details).toEqual({
      ...part2,
      circuits: [{circuitDetails: part2.circuitDetails, testResults: {...part2.testResults, maxZsMeasured: '0.62'}}],
    });
  });
});

describe('signing the declaration', () => {
  const existing = {inspectorName: 'OLD', reviewerName: 'RITA QS', reviewerSignature: 'Rita QS', reviewerDate: '2025-01-01', bs7671AmendmentDate: '2022'};
  it('signs the inspector in capitals with the position, or the empty text for none, and leaves the review as it was', () => {
    expect(signMinorWorksDeclaration(existing, 'inspector', {id: 'u1', name: 'Alan Brook', position: null}, '2025-03-04', 'u1')).toEqual({
      ...existing,
      inspectorName: 'ALAN BROOK',
      inspectorSignature: 'Alan Brook',
      inspectorPosition: '',
      inspectorDate: '2025-03-04',
      signerUserId: 'u1',
    });
  });
  it('signs the reviewer without a position and leaves the inspector as it was', () => {
    const signed = signMinorWorksDeclaration(
      {inspectorName: 'ALAN', signerUserId: 'u1'},
      'reviewer',
      {id: 'u2', name: 'Rita Qs', position: 'QS'},
      '2025-03-05',
      'u2',
    );
    expect(signed).toEqual({
      inspectorName: 'ALAN',
      signerUserId: 'u1',
      reviewerName: 'RITA QS',
      reviewerSignature: 'Rita Qs',
      reviewerDate: '2025-03-05',
      supervisorSignerUserId: 'u2',
    });
  });
  it.each([
    ['inspector', 'u1', 'u1', 'u1', 'signerUserId'],
    ['inspector', 'u2', 'u1', '', 'signerUserId'],
    ['inspector', 'u1', null, '', 'signerUserId'],
    ['reviewer', 'u2', 'u2', 'u2', 'supervisorSignerUserId'],
    ['reviewer', 'u2', 'u1', '', 'supervisorSignerUserId'],
  ] as const)('the %s block signed as %s by %s records "%s" under %s', (block, signerId, actingId, expected, key) => {
    const previous = {signerUserId: 'old', supervisorSignerUserId: 'old'};
    const signed = signMinorWorksDeclaration(previous, block, {id: signerId, name: 'Alan Brook'}, '2025-03-04', actingId);
    expect(signed[key]).toBe(expected);
    // The other block's record is left as it was.
    const other = key === 'signerUserId' ? 'supervisorSignerUserId' : 'signerUserId';
    expect(signed[other]).toBe('old');
  });
  it("typing over a signed name empties only that block's signer record", () => {
    const signed = {inspectorName: 'ALAN BROOK', signerUserId: 'u1', reviewerName: 'RITA QS', supervisorSignerUserId: 'u2'};
    expect(typeMinorWorksSignerName(signed, 'inspector', 'inspectorName', 'ALAN B')).toEqual({inspectorName: 'ALAN B', signerUserId: ''});
    expect(typeMinorWorksSignerName(signed, 'reviewer', 'reviewerName', 'RITA')).toEqual({reviewerName: 'RITA', supervisorSignerUserId: ''});
    expect(typeMinorWorksSignerName({}, 'inspector', 'inspectorName', 'A')).toEqual({inspectorName: 'A'});
  });
});
