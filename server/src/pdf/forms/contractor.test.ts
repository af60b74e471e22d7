import {describe, expect, it} from 'vitest';
import type {CompanyDetails, JsonObject} from './common.ts';
import {headingCompany, withContractorBlock} from './contractor.ts';

const COMPANY: CompanyDetails = {
  companyName: 'Quay Electrical Ltd',
  tradingTitle: 'Quay Sparks',
  address: '1 Quay',
  postcode: 'QS1 1QS',
  contactInfo: '0100',
  schemeName: 'NICEIC',
  registrationNumber: 'REG-456',
  branchNo: '',
};
// What the lock stores, in the key order PostgreSQL's jsonb hands it back in.
const ISSUED = {name: 'Old Ltd', telNo: '0999', address: '9 Old Rd', branchNo: '', postcode: 'OL1', tradingTitle: 'Old', registrationNo: 'REG-1'};

const payload = (lockReferenceNumber: string, contractorDetails: JsonObject): JsonObject => ({
  type: 'EIC',
  eicDetails: {serialNumber: 'S-1', reportId: 'r1', lockReferenceNumber},
  part1: {contractorDetails, clientDetails: {name: 'Ann'}},
});
const block = (value: JsonObject) => (value.part1 as JsonObject).contractorDetails as JsonObject;

describe('the contractor block of an EIC or COC', () => {
  it('a certificate not yet issued prints the server profile over what the device sent, name and registration body included', () => {
    // A device whose copy of the profile lags sends older or missing values.
    const out = withContractorBlock(payload('', {registrationNo: 'REG-OLD', tradingTitle: '', extra: 'kept'}), 'eicDetails', COMPANY);
    expect(Object.entries(block(out))).toEqual([
      ['name', 'Quay Electrical Ltd'],
      ['tradingTitle', 'Quay Sparks'],
      ['address', '1 Quay'],
      ['postcode', 'QS1 1QS'],
      ['telNo', '0100'],
      ['registrationBody', 'NICEIC'],
      ['registrationNo', 'REG-456'],
      ['registrationNumber', 'REG-456'],
      ['branchNo', ''],
      ['extra', 'kept'],
    ]);
    expect((out.part1 as JsonObject).clientDetails).toEqual({name: 'Ann'});
  });

  it('an issued certificate keeps its recorded block whatever the profile says now, in the same order from any source', () => {
    const fromSync = withContractorBlock(payload('EIC-1', ISSUED), 'eicDetails', COMPANY);
    const reversed = Object.fromEntries(Object.entries(ISSUED).reverse());
    const fromAnswer = withContractorBlock(payload('EIC-1', reversed), 'eicDetails', COMPANY);
    expect(block(fromSync)).toEqual(ISSUED);
    expect(JSON.stringify(block(fromAnswer))).toBe(JSON.stringify(block(fromSync)));
  });

  it('without a company row the block goes as sent', () => {
    expect(block(withContractorBlock(payload('', {registrationNo: 'R'}), 'eicDetails', null))).toEqual({registrationNo: 'R'});
  });

  it.each([
    ['an issued certificate heads with the name it was issued under', 'EIC-1', ISSUED, {companyName: 'Old Ltd', tradingTitle: 'Old'}],
    ['one not yet issued heads with the current profile', '', ISSUED, {companyName: 'Quay Electrical Ltd', tradingTitle: 'Quay Sparks'}],
    ['an issued one without a recorded name keeps the current profile', 'EIC-1', {}, {companyName: 'Quay Electrical Ltd', tradingTitle: 'Quay Sparks'}],
  ])('%s', (_, reference, recorded, expected) => {
    expect(headingCompany(payload(reference, recorded), 'eicDetails', COMPANY)).toMatchObject(expected);
  });
});
