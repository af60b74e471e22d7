import type {ServerConfig} from '../config/config.ts';
import type {ObservationProvider} from './builderLines.ts';
import {createModelProvider, type ModelSettings} from './modelProvider.ts';
import {createRuleProvider} from './ruleProvider.ts';
import type {VisionSettings} from '../ocr/visionModel.ts';
import {createModelTranscriber, createPocketsphinxTranscriber, findOfflineRecogniser, type Transcriber} from './transcriber.ts';

/** The external model's settings, or null while no endpoint is set (the rule table answers then). */
export function modelSettingsFrom(config: Pick<ServerConfig, 'modelEndpoint'>, env: NodeJS.ProcessEnv = process.env): ModelSettings | null {
  if (!config.modelEndpoint) return null;
  return {
    endpoint: config.modelEndpoint,
    model: env.KELVANOR_MODEL_NAME || 'gpt-4o-mini',
    transcribeModel: env.KELVANOR_TRANSCRIBE_MODEL || 'whisper-1',
    apiKey: env.KELVANOR_MODEL_API_KEY || null,
  };
}

/** The schedule readers' vision model: the same endpoint, its own model name (the chat model by default). */
export function visionSettingsFrom(config: Pick<ServerConfig, 'modelEndpoint'>, env: NodeJS.ProcessEnv = process.env): VisionSettings | null {
  const settings = modelSettingsFrom(config, env);
  if (!settings) return null;
  return {endpoint: settings.endpoint, model: env.KELVANOR_VISION_MODEL || settings.model, apiKey: settings.apiKey};
}

export function observationProviderFor(config: Pick<ServerConfig, 'modelEndpoint'>): ObservationProvider {
  const settings = modelSettingsFrom(config);
  return settings ? createModelProvider(settings) : createRuleProvider();
}

/** The model's transcription when an endpoint is set, else the offline recogniser when installed, else none. */
export function transcriberFor(config: Pick<ServerConfig, 'modelEndpoint' | 'dataDir'>): Transcriber | null {
  const settings = modelSettingsFrom(config);
  if (settings) return createModelTranscriber(settings);
  const offline = findOfflineRecogniser(config.dataDir);
  return offline ? createPocketsphinxTranscriber(offline) : null;
}
