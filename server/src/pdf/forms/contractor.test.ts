import {eicForm} from './eic.ts';
import {describe, expect, it} from 'vitest';
import type {CompanyDetails, FormContext, JsonObject} from './common.ts';
import {contractorSnapshot, headingCompany, withContractorBlock, withOneRegistrationNumber} from './contractor.ts';
import {eicrForm} from './eicr.ts';
import {genericForm} from './generic.ts';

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

describe('the registration number of a contractor block', () => {
  const withBlock = (type: string, contractorDetails: JsonObject): JsonObject => ({type, part1: {contractorDetails, clientDetails: {name: 'Ann'}}});
  const printed = (value: JsonObject) => Object.entries(block(withOneRegistrationNumber(value))).filter(([key]) => key.startsWith('registration'));

  it.each([
    ['a block the lock recorded keeps the key its certificate names', 'EICR', {registrationNo: 'R1', registrationNumber: 'R1'}, [['registrationNo', 'R1']]],
    ['the same for an EIC', 'EIC', {registrationNo: 'R1', registrationNumber: 'R1'}, [['registrationNo', 'R1']]],
    ['another kind keeps the profile key its print refreshes', 'MinorWorks', {registrationNo: 'OLD', registrationNumber: 'R2'}, [['registrationNumber', 'R2']]],
    ['a blank kept key takes the other value', 'COC', {registrationNo: ' ', registrationNumber: 'R3'}, [['registrationNo', 'R3']]],
    ['an old block with only the other key prints it', 'EICR', {registrationNumber: 'R4'}, [['registrationNumber', 'R4']]],
    ['an old block with only the certificate key prints it', 'MinorWorks', {registrationNo: 'R5'}, [['registrationNo', 'R5']]],
  ])('%s', (_, type, recorded: JsonObject, expected) => {
    expect(printed(withBlock(type, {registrationBody: 'NICEIC', ...recorded}))).toEqual([['registrationBody', 'NICEIC'], ...expected]);
  });

  it('keeps the rest of the block in its order, and leaves a payload without a block alone', () => {
    const recorded = contractorSnapshot(COMPANY);
    const out = withOneRegistrationNumber(withBlock('EICR', recorded));
    expect(Object.keys(block(out))).toEqual(Object.keys(recorded).filter((key) => key !== 'registrationNumber'));
    expect((out.part1 as JsonObject).clientDetails).toEqual({name: 'Ann'});
    expect(recorded.registrationNumber).toBe('REG-456');
    const bare: JsonObject = {type: 'EICR', part1: {clientDetails: {}}};
    expect(withOneRegistrationNumber(bare)).toBe(bare);
  });

  it.each([
    ['EICR', 'eicrDetails', eicrForm],
    ['EIC', 'eicDetails', eicForm],
    ['COC', 'cocDetails', eicForm],
    ['MinorWorks', 'details', genericForm],
  ])('a locked %s prints the recorded number once', (type, detailsKey, form) => {
    const context: FormContext = {company: null, whiteLabel: false, logo: null, signatures: new Map()};
    const payload = {...withBlock(type, contractorSnapshot(COMPANY)), [detailsKey]: {serialNumber: 'S-1', reportId: 'r1', lockReferenceNumber: 'L-1'}};
    expect(JSON.stringify(form(withOneRegistrationNumber(payload), context)).split('REG-456')).toHaveLength(2);
  });
});
