// The trend's "Live" switch: the drawn series follow the portal's changes.
// The page subscribes the series, redraws, then waits for changes in a loop
// of long-polling calls; new points are added as they are written and the
// time axis moves on with them unless the view was zoomed into history.
// A lost connection is asked again after the last sequence received, a
// subscription the portal no longer holds is subscribed again after it, and
// a gap the portal reports is said in the trend's message.
import {column, isRecordset, PortalError} from './rpc.js';
import {changes, subscribe, unsubscribe} from './session.js';

const kWaitMs = 20000;
const kNoSubscription = -2147220983;
const kRetryMs = [200, 500, 1000, 2000, 5000];

export class Live {
  // hooks: points(rows) with rows [{id, t, value}], gap(text), error(error).
  constructor(hooks) {
    this.hooks = hooks;
    this.run = null;
  }

  get on() { return this.run !== null; }

  // Subscribes ids; answers once the subscription stands, then collects in
  // the background until stop.
  async start(ids) {
    this.stop();
    const run = {ids, id: null, sequence: 0, stopped: false};
    this.run = run;
    Object.assign(run, await subscribe(ids, 0));
    if (run.stopped) {
      unsubscribe(run.id).catch(() => {});
      return;
    }
    this.collect(run);
  }

  stop() {
    const run = this.run;
    this.run = null;
    if (!run) return;
    run.stopped = true;
    if (run.id) unsubscribe(run.id).catch(() => {});
  }

  async collect(run) {
    let failures = 0;
    while (!run.stopped) {
      try {
        if (!run.id) Object.assign(run, await subscribe(run.ids, run.sequence));
        const answer = await changes(run.id, run.sequence, kWaitMs);
        if (run.stopped) return;
        run.sequence = answer.sequence;
        failures = 0;
        if (isRecordset(answer.gaps) && answer.gaps.rowCount > 0) {
          this.hooks.gap(column(answer.gaps, 'Reason').join(', '));
        }
        if (isRecordset(answer.changed) && answer.changed.rowCount > 0) {
          this.hooks.points(pointsOf(answer.changed));
        }
      } catch (error) {
        if (run.stopped) return;
        if (error instanceof PortalError && error.number === kNoSubscription) {
          run.id = null;
        } else if (!(error instanceof PortalError) || !isPassing(error)) {
          this.hooks.error(error);
          if (this.run === run) this.run = null;
          return;
        }
        await new Promise((r) => setTimeout(r, kRetryMs[Math.min(failures++, 4)]));
      }
    }
  }
}

// Failures that asking again may mend: the portal out of reach or an
// answer that did not come whole.
function isPassing(error) { return error.source === 'Viewer' || error.number === kNoSubscription; }

function pointsOf(table) {
  const ids = column(table, 'AttributeID');
  const times = column(table, 'DateTime');
  const values = column(table, 'Value');
  const points = [];
  for (let i = 0; i < table.rowCount; ++i) {
    const value = typeof values[i] === 'number' ? values[i] : null;
    points.push({id: ids[i], t: times[i], value});
  }
  return points;
}
