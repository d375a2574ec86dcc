// The trend: the picked time series drawn with uPlot over a range, with
// zoom, pan, a legend and a crosshair read-out in local time.
import uPlot from 'uplot';

import {unitAxes, unitOf} from './axes.js';
import {alignedData, requestRows, requestTable} from './chart_data.js';
import {clear, el} from './dom.js';
import {Live} from './live.js';
import {addPoint, followedRange, growable} from './live_data.js';
import {formatter} from './locale.js';
import {isRecordset} from './rpc.js';
import {shortNames} from './series_names.js';
import {dataRequest} from './session.js';
import {axisLabels, localText, rangeOf} from './time.js';

const kColours =
    ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2'];

// Mouse wheel zooms x around the cursor; Shift+drag pans.
function wheelAndPan() {
  return {
    hooks: {
      ready(u) {
        const over = u.over;
        over.addEventListener('wheel', (event) => {
          event.preventDefault();
          const {min, max} = u.scales.x;
          const at = u.posToVal(event.offsetX, 'x');
          const factor = event.deltaY < 0 ? 0.8 : 1.25;
          u.setScale('x', {min: at - (at - min) * factor, max: at + (max - at) * factor});
        }, {passive: false});
        over.addEventListener('mousedown', (event) => {
          if (!event.shiftKey || event.button !== 0) return;
          event.preventDefault();
          event.stopPropagation();
          const {min, max} = u.scales.x;
          const perPixel = (max - min) / u.bbox.width * devicePixelRatio;
          const from = event.clientX;
          const move = (e) => {
            const shift = (e.clientX - from) * perPixel;
            u.setScale('x', {min: min - shift, max: max - shift});
          };
          const up = () => {
            document.removeEventListener('mousemove', move);
            document.removeEventListener('mouseup', up);
          };
          document.addEventListener('mousemove', move);
          document.addEventListener('mouseup', up);
        }, true);
      },
    },
  };
}

// A read-out value in the browser's language, with its unit.
function valueText(unit) {
  const digits = {minimumFractionDigits: 3, maximumFractionDigits: 3};
  return (u, v) => {
    if (v === null || v === undefined || Number.isNaN(v)) return '–';
    const text = formatter(Intl.NumberFormat, digits).format(v);
    return unit ? `${text} ${unit}` : text;
  };
}

export class Trend {
  constructor(ui, hooks) {
    // {list, hint, form, range, from, to, interval, aggregate, message, chart, live}
    this.ui = ui;
    this.hooks = hooks;
    this.series = new Map();
    this.plot = null;
    this.data = null;
    this.drawing = false;
    this.waiting = [];
    this.live = new Live({
      points: (points) => this.addPoints(points),
      gap: (reason) => this.message(`Live: some changes could not be delivered (${reason}).`),
      error: (error) => {
        this.ui.live.checked = false;
        this.hooks.error(error);
      },
    });
    ui.live.addEventListener('change', () => this.switchLive());
    new ResizeObserver(() => this.fit()).observe(ui.chart);
    ui.range.addEventListener('change', () => this.showCustom());
    ui.form.addEventListener('submit', (event) => {
      event.preventDefault();
      this.draw();
    });
    this.showCustom();
  }

  showCustom() { this.ui.form.classList.toggle('with-custom', this.ui.range.value === 'custom'); }

  set(node, on) {
    // The full path names the series' column in the answer; the legend
    // shows the short names.
    if (on)
      this.series.set(
          node.id,
          {id: node.id, label: node.path, names: node.names, unit: unitOf(node.properties), node});
    else
      this.series.delete(node.id);
    if (node.check) node.check.checked = on;
    this.list();
    if (this.live.on) this.switchLive();
  }

  // Live on: subscribes the series, then draws, so that nothing written
  // between the two is missed (a point drawn and delivered is put once).
  async switchLive() {
    if (!this.ui.live.checked || !this.series.size) {
      this.live.stop();
      if (this.ui.live.checked) this.message('Pick at least one time series.');
      return;
    }
    try {
      await this.live.start([...this.series.keys()]);
    } catch (error) {
      this.ui.live.checked = false;
      this.hooks.error(error);
      return;
    }
    this.liveCount = 0;
    await this.draw();
  }

  // Points that come while a draw waits for its answer are kept for the
  // chart it makes: the answer may have been read before they were written.
  addPoints(points) {
    if (this.drawing) {
      this.waiting.push(...points);
      return;
    }
    if (!this.plot || !this.data) return;
    if (!Array.isArray(this.data[0])) this.data = growable(this.data);
    const order = [...this.series.keys()];
    const previousLast = this.data[0][this.data[0].length - 1] ?? -Infinity;
    // A chart just made has its scale set at its first draw: until then it
    // shows all of its data.
    const {min, max} = this.plot.scales.x;
    const view = Number.isFinite(min) && Number.isFinite(max) ? {min, max} :
                                                                {min: this.data[0][0], max: previousLast};
    let added = 0;
    for (const {id, t, value} of points) {
      const s = order.indexOf(id) + 1;
      if (s === 0 || Number.isNaN(t)) continue;
      addPoint(this.data, s, t, value);
      ++added;
    }
    if (!added) return;
    const last = this.data[0][this.data[0].length - 1];
    this.plot.setData(this.data, false);
    this.plot.setScale('x', followedRange(view, previousLast, last) ?? view);
    this.liveCount += added;
    this.message(`Live: ${formatter(Intl.NumberFormat, {}).format(this.liveCount)} new points, ` +
                 `the last at ${localText(last)}`);
  }

  list() {
    const {list, hint} = this.ui;
    clear(list);
    const series = [...this.series.values()];
    const names = shortNames(series.map((s) => s.names));
    for (const [i, s] of series.entries()) {
      list.append(el('li', {title: s.label}, names[i], el('button', {
                       type: 'button',
                       class: 'remove',
                       textContent: '×',
                       title: 'Remove',
                       'aria-label': `Remove ${s.label}`,
                       onclick: () => this.set(s.node, false),
                     })));
    }
    hint.hidden = this.series.size > 0;
  }

  message(text) { this.ui.message.textContent = text; }

  async draw() {
    const series = [...this.series.values()];
    if (!series.length) {
      this.message('Pick at least one time series.');
      return;
    }
    let start;
    let end;
    try {
      [start, end] = rangeOf(
          this.ui.range.value, Math.floor(Date.now() / 1000), this.ui.from.value, this.ui.to.value);
    } catch (error) {
      this.message(error.message);
      return;
    }
    const interval = Number(this.ui.interval.value || 0);
    if (!Number.isInteger(interval) || interval < 0) {
      this.message('The interval is a whole number of seconds.');
      return;
    }
    this.message('Loading…');
    const began = performance.now();
    let answer;
    this.drawing = true;
    this.waiting = [];
    try {
      const request =
          requestTable(requestRows(series, start, end, interval, this.ui.aggregate.value));
      [answer] = await dataRequest(true, request);
    } catch (error) {
      this.message('');
      this.hooks.error(error);
      return;
    } finally {
      this.drawing = false;
    }
    if (!isRecordset(answer) || answer.rowCount === 0) {
      this.destroy();
      this.message('No data in this range.');
      return;
    }
    const received = performance.now();
    const data = this.live.on ? growable(alignedData(answer)) : alignedData(answer);
    this.show(series, data);
    const loaded = Math.round(received - began);
    const drawn = Math.round(performance.now() - received);
    this.message(
        `${formatter(Intl.NumberFormat, {}).format(data[0].length)} points per series, ` +
        `${localText(data[0][0])} to ${localText(data[0][data[0].length - 1])} ` +
        `(loaded in ${loaded} ms, drawn in ${drawn} ms)`);
    if (this.live.on && this.waiting.length) this.addPoints(this.waiting.splice(0));
  }

  show(series, data) {
    this.destroy();
    const chart = this.ui.chart;
    const names = shortNames(series.map((s) => s.names));
    const {scales, axes} = unitAxes(series.map((s) => s.unit));
    const options = {
      width: chart.clientWidth || 800,
      height: 380,
      plugins: [wheelAndPan()],
      cursor: {drag: {x: true, y: false}},
      scales: {x: {time: true}},
      series: [
        {label: 'Time', value: (u, v) => localText(v)},
        ...series.map((s, i) => ({
                        label: names[i],
                        scale: scales[i],
                        stroke: kColours[i % kColours.length],
                        width: 1.5,
                        value: valueText(s.unit),
                      })),
      ],
      axes: [
        {values: (u, ticks, axis, space, step) => axisLabels(ticks, step), space: 80},
        ...axes,
      ],
    };
    this.plot = new uPlot(options, data, chart);
    this.data = data;
    // The legend's names are short; their full paths show on hovering.
    const labels = chart.querySelectorAll('.u-legend .u-series .u-label');
    series.forEach((s, i) => labels[i + 1]?.setAttribute('title', s.label));
  }

  fit() {
    if (this.plot && this.ui.chart.clientWidth) {
      this.plot.setSize({width: this.ui.chart.clientWidth, height: 380});
    }
  }

  destroy() {
    if (this.plot) this.plot.destroy();
    this.plot = null;
    this.data = null;
    clear(this.ui.chart);
  }

  reset() {
    this.live.stop();
    this.ui.live.checked = false;
    this.destroy();
    this.series.clear();
    this.list();
    this.message('');
  }
}
