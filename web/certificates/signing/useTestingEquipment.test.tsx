import '../../ui/test-setup.ts';
import {renderHook} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';

// The sync query answers are set per test: rows and status by query name.
const answers: Record<string, [unknown[], {type: string}]> = {};
const asked: Array<{name: string; enabled: boolean}> = [];
vi.mock('../../app/sync/useSyncQuery.ts', () => ({
  LIST_QUERY_OPTIONS: {ttl: '10m'},
  useSyncQuery: (q: {query: {queryName: string}}, o: {enabled: boolean}) => {
    const name = q.query.queryName;
    asked.push({name, enabled: o.enabled});
    return o.enabled ? (answers[name] ?? [[], {type: 'unknown'}]) : [[], {type: 'unknown'}];
  },
}));
const {useTestingEquipment} = await import('./useTestingEquipment.tsx');

const mft = {id: 'i1', companyId: 'co1', instrumentType: 'multifunction'};
const other = {id: 'i2', companyId: 'co2', instrumentType: 'rcd'};
const def = {id: 'd1', companyId: 'co1', userId: 'u1', instrumentId: 'i1', instrumentType: 'multifunction'};

describe('useTestingEquipment', () => {
  it.each([
    ['complete', 'complete', true],
    ['cached', 'complete', true],
    ['unknown', 'complete', false],
    ['complete', 'error', false],
  ])('instruments %s, defaults %s: ready %s', (a, b, ready) => {
    answers.testing_equipment_51a2f63d = [[mft, other], {type: a}];
    answers.testerEquipmentDefaults = [[def], {type: b}];
    const {result} = renderHook(() => useTestingEquipment('co1'));
    expect(result.current.ready).toBe(ready);
    expect(result.current.equipment).toEqual([mft]);
    expect(result.current.defaults).toEqual([def]);
  });

  it('asks for nothing and is never ready without a company', () => {
    asked.length = 0;
    const {result} = renderHook(() => useTestingEquipment(null));
    expect(asked.every((a) => !a.enabled)).toBe(true);
    expect(result.current).toMatchObject({ready: false, equipment: [], defaults: [], companyId: null});
  });
});
