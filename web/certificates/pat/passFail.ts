export {toPassFail} from '../../domain/patAppliance.ts';
