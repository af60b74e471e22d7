import {describe, expect, it} from 'vitest';
import {formatStatusTime, readStatusDocument} from './serviceStatus.ts';

const doc = (state: string, statuses: string[]) => ({
  data: {attributes: {aggregate_state: state, updated_at: '2026-12-01T10:00:00Z'}},
  included: [
    ...statuses.map((status, i) => ({type: 'status_page_resource', attributes: {public_name: i ? `Service ${i}` : undefined, status}})),
    {type: 'status_report', attributes: {status: 'downtime'}},
  ],
});

describe('service status', () => {
  it.each([
    ['operational', [], 'operational', 'All systems operational'],
    ['Maintenance', [], 'maintenance', 'Maintenance in progress'],
    ['downtime', ['downtime'], 'downtime', '1 service down'],
    ['downtime', ['operational'], 'downtime', 'Service outage'],
    ['degraded', ['degraded', 'degraded'], 'degraded', '2 services degraded'],
    ['degraded', ['degraded'], 'degraded', '1 service degraded'],
    ['degraded', [], 'degraded', 'Systems degraded'],
    ['on fire', ['downtime'], 'unknown', 'Status unavailable'],
  ])('%s with resources %j reads as %s, "%s"', (state, statuses, level, label) => {
    expect(readStatusDocument(doc(state, statuses))).toMatchObject({level, label, source: 'live', isLoading: false, updatedAt: '2026-12-01T10:00:00Z'});
  });

  it('lists only the services that are not operational, naming unnamed ones', () => {
    expect(readStatusDocument(doc('degraded', ['degraded', 'operational', 'downtime'])).resources).toEqual([
      {name: 'Unnamed service', status: 'degraded'},
      {name: 'Service 2', status: 'downtime'},
    ]);
    expect(readStatusDocument('not json:api')).toMatchObject({level: 'unknown', resources: []});
  });

  it('formats times and leaves other text alone', () => {
    expect(formatStatusTime('2026-12-01T10:00:00Z')).toBe(new Date('2026-12-01T10:00:00Z').toLocaleString());
    expect(formatStatusTime('yesterday-ish')).toBe('yesterday-ish');
  });
});
