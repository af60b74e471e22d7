import {describe, expect, it} from 'vitest';
import {isTrainingReportId, touchesTrainingReport} from './trainingIds.ts';

const uuid = '1b4e28ba-2fa1-11d2-883f-0016d3cca427';

describe('training ids', () => {
  it.each([
    [`training-${uuid}`, true],
    [`training-${uuid.toUpperCase()}`, true],
    [`training-${uuid}-board-1`, true],
    [`training-${uuid}x`, false],
    ['training-123', false],
    [`x-training-${uuid}`, false],
    [42, false],
  ])('%s → %s', (value, want) => expect(isTrainingReportId(value)).toBe(want));

  it('finds a training id in the data or base of any operation', () => {
    const plain = {table: 'report_circuits', operation: 'update' as const, data: {id: 'c1', boardId: 'b1'}};
    expect(touchesTrainingReport([plain])).toBe(false);
    expect(touchesTrainingReport([plain, {...plain, base: {id: 'c1', boardId: `training-${uuid}`}}])).toBe(true);
  });
});
