import {resolveDataDir, stackPorts} from '../config/config.ts';
import {feedbackLinksFor, feedbackLinkUrl} from './feedback.ts';

/**
 * Prints a feedback link for a report and a rating, signed with this data
 * folder's key, the way a low rating's follow-up mail would carry it.
 * Usage: npm run feedback-link -w server -- <reportId> <rating> [userId] [companyId]
 */
function main(): void {
  const [reportId, ratingText, userId, companyId] = process.argv.slice(2);
  const rating = Number(ratingText);
  if (!reportId || !Number.isInteger(rating) || rating < 1 || rating > 5) {
    console.error('Usage: npm run feedback-link -w server -- <reportId> <rating 1-5> [userId] [companyId]');
    process.exitCode = 2;
    return;
  }
  const {apiHost, apiPort} = stackPorts();
  // The web app is served by the API server unless it has an origin of its own.
  const origin = process.env.KELVANOR_WEB_ORIGIN?.trim() || `http://${apiHost}:${apiPort}`;
  console.log(feedbackLinkUrl(origin, feedbackLinksFor({dataDir: resolveDataDir()}), {reportId, userId: userId || null, companyId: companyId || null, rating}));
}

main();
