import type {ServerConfig} from '../config/config.ts';
import type {ObservationProvider} from '../ai/builderLines.ts';
import {modelSettingsFrom, visionSettingsFrom} from '../ai/observationProvider.ts';
import type {Transcriber} from '../ai/transcriber.ts';
import {createModelIntakeProvider} from './modelProvider.ts';
import {createDeterministicProvider, type IntakeProvider} from './provider.ts';

/** The office's model when KELVANOR_MODEL_ENDPOINT is set, else the grammar and the certificate reader. */
export function intakeProviderFor(
  config: Pick<ServerConfig, 'modelEndpoint'>,
  transcriber: Transcriber | null,
  observations: ObservationProvider,
  env: NodeJS.ProcessEnv = process.env,
): IntakeProvider {
  const settings = modelSettingsFrom(config, env);
  if (!settings) return createDeterministicProvider({transcriber, observations});
  return createModelIntakeProvider({settings, visionModel: visionSettingsFrom(config, env)?.model ?? settings.model, transcriber});
}
