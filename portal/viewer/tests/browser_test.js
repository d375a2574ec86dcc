// The viewer in Debian's headless Chromium, driven through the DevTools
// protocol by puppeteer-core, against a demo portal this test starts on a
// free port of 127.0.0.1: a refused login, logging in, opening the tree,
// details, a day of three series in two units in the trend, live, the alarms of
// the attribute's own week, the filter, logging out; then, in German, the
// autumn change of clock. Screenshots go to the folder given.
// Usage: node browser_test.js path/to/kiv-portal SCREENSHOT_DIR
// (NODE_PATH names the node_modules that hold puppeteer-core.)
// Exits 77 (skipped) when no Chromium is installed.
'use strict';
const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const chromium = process.env.KIV_CHROMIUM || '/usr/bin/chromium';
if (!fs.existsSync(chromium)) {
  console.log(`skipped: no Chromium at ${chromium}`);
  process.exit(77);
}
const puppeteer = require('puppeteer-core');

const [portal, shots] = process.argv.slice(2);
const kWait = 15000;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-viewer-'));
let server = null;
let browser = null;
let page = null;

function fail(message) { throw new Error(message); }

async function startPortal() {
  const data = path.join(work, 'data');
  dataFolder = data;
  fs.mkdirSync(data);
  const passwordFile = path.join(work, 'admin.pw');
  fs.writeFileSync(passwordFile, 'admin-secret\n', {mode: 0o600});
  execFileSync(portal, [
    'init', '--data', data, '--name', 'demo', '--demo', '--admin-password-file', passwordFile,
    '--hash-cost', 'min'
  ]);
  addAlarmsAroundTheWeek(path.join(data, 'demo.kivdb'));
  importAutumn(data);
  server = spawn(
      portal, ['serve', '--data', data, '--listen', '127.0.0.1', '--port', '0'],
      {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the portal did not report its port')), kWait);
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^listening on 127\.0\.0\.1:(\d+)$/m.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    server.on('exit', () => reject(new Error('the portal stopped')));
  });
}

// Two alarms of Pump P-101 half an hour either side of the start of the
// attribute's own range (=NOW()-7): the page must show the one inside.
const kWeekAgo = Math.floor(Date.now() / 1000) - 7 * 86400;
function addAlarmsAroundTheWeek(database) {
  const attribute = `(SELECT a.id FROM attributes a JOIN items i ON i.id = a.item_id
                      WHERE a.name = 'Alarms' AND i.name = 'Pump P-101')`;
  const alarm = (t, message) => `INSERT INTO alarms(attribute_id, t, priority, state, message)
                                 VALUES (${attribute}, ${t}, 2, 'RAISED', '${message}');`;
  execFileSync('sqlite3', [
    database,
    alarm(kWeekAgo - 1800, 'just before the week') + alarm(kWeekAgo + 1800, 'just inside the week')
  ]);
}

// Five-minute samples of two series in two units through 2024-10-27, when
// the clocks of Central Europe go back from 03:00 to 02:00.
function importAutumn(data) {
  const series = [
    ['Demo Plant/North Area/Pump P-102/Flow', (i) => 60 + 20 * Math.sin(i / 12)],
    ['Demo Plant/South Area/Tank T-201/Level', (i) => 4 + Math.cos(i / 9)],
  ];
  const start = Date.UTC(2024, 9, 26, 22) / 1000;
  for (const [attribute, value] of series) {
    const lines = [];
    for (let i = 0; i <= 72; ++i) {
      const time = new Date((start + i * 300) * 1000).toISOString().replace('.000', '');
      lines.push(`${time},${value(i).toFixed(3)}`);
    }
    const file = path.join(work, 'autumn.csv');
    fs.writeFileSync(file, lines.join('\n'));
    execFileSync(
        portal, ['import', '--data', data, '--name', 'demo', '--attribute', attribute, file],
        {stdio: 'ignore'});
  }
}

// The texts the page paints on canvases (tick labels, axis units), recorded
// from the next draw on.
function recordCanvasTexts() {
  const fillText = CanvasRenderingContext2D.prototype.fillText;
  window.canvasTexts = [];
  CanvasRenderingContext2D.prototype.fillText = function(text, ...rest) {
    window.canvasTexts.push(String(text));
    return fillText.call(this, text, ...rest);
  };
}
const canvasTexts = (page) => page.evaluate(() => window.canvasTexts.splice(0));

// A browser with its language, a page in Central European time that fails
// the test on any script error, policy violation or request elsewhere.
async function newBrowser(origin, language, problems) {
  const started = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [
      '--headless=new', '--no-sandbox', '--no-first-run', '--disable-gpu', '--disable-extensions',
      '--disable-background-networking', `--accept-lang=${language}`
    ],
    userDataDir: path.join(work, `profile-${language}`),
  });
  const opened = await started.newPage();
  await opened.setViewport({width: 1600, height: 1000});
  await opened.emulateTimezone('Europe/Berlin');
  await opened.evaluateOnNewDocument(recordCanvasTexts);
  opened.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  opened.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  // (data: addresses carry no traffic; Chromium's own date picker in the
  // from–to fields draws its icon from one.)
  opened.on('request', (request) => {
    if (!request.url().startsWith(`${origin}/`) && !request.url().startsWith('data:'))
      problems.push(`request elsewhere: ${request.url()}`);
  });
  return [started, opened];
}

async function logIn(page) {
  await page.type('#user', 'admin');
  await page.type('#password', 'admin-secret');
  await page.click('#login button[type=submit]');
  await treeRow(page, ['Demo Plant']);
}

// The tree line of the node at the path of names, as an element handle.
async function treeRow(page, names) {
  const find = (names) => {
    let level = document.querySelector('#tree');
    let li = null;
    for (const name of names) {
      li = [...level.children].find(
          (li) => li.querySelector(':scope > .row .name').textContent === name);
      if (!li) return null;
      level = li.querySelector(':scope > ul');
    }
    return li.querySelector(':scope > .row');
  };
  await page.waitForFunction(find, {timeout: kWait}, names);
  return page.evaluateHandle(find, names);
}

// Opens an item and waits until its level is loaded and shown, so that no
// later click lands on a line that is still moving.
async function open(page, names) {
  const row = await treeRow(page, names);
  await (await row.$('.twisty')).click();
  await page.waitForFunction(
      (row) => row.parentElement.getAttribute('aria-expanded') === 'true', {timeout: kWait}, row);
}

// How many pixels of a canvas are drawn (not transparent and not white).
function drawnPixels(handle) {
  return handle.evaluate((canvas) => {
    const {data} = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let drawn = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 0 && !(data[i] > 240 && data[i + 1] > 240 && data[i + 2] > 240)) ++drawn;
    }
    return drawn;
  });
}

const waitText = (selector, pattern, on = page) => on.waitForFunction(
    (selector, source) =>
        new RegExp(source, 'i').test(document.querySelector(selector).textContent),
    {timeout: kWait}, selector, pattern.source);

// The answer of a combined DataRequest of three series of `count` rows each,
// one a minute, as the portal would send it.
function combinedAnswer(id, count) {
  const start = 45592;  // 2024-10-27, with its repeated hour
  const times = new Array(count);
  const values = [[], [], []];
  for (let i = 0; i < count; ++i) {
    times[i] = start + i / 1440;
    for (let s = 0; s < 3; ++s)
      values[s].push((50 + 40 * Math.sin(i / (500 + 300 * s))).toFixed(1));
  }
  const field = (name, type) => `{"name":"${name}","type":${type},"size":8,"attributes":32}`;
  return `{"jsonrpc":"2.0","id":${id},"result":{"value":[{"$t":"recordset","fields":[` +
      `${field('DateTime', 7)},${field('A', 5)},${field('B', 5)},${field('C', 5)}],` +
      `"state":1,"rowCount":${count},"columns":[[${times.join(',')}],` +
      `${values.map((v) => `[${v.join(',')}]`).join(',')}]}],"byref":{}}}`;
}

// Opens an attribute's details and shows its data; checks the table stands
// right below the button, in the details, and answers the table.
async function showData(on, names) {
  await (await treeRow(on, names)).click();
  const button = await on.waitForSelector('#details button.show-data', {timeout: kWait});
  await button.click();
  await on.waitForSelector('#details .data table', {timeout: kWait});
  const place = await on.$eval('#details button.show-data', (b) => {
    const data = b.nextElementSibling;
    const [button, table, panel] = [b, data.querySelector('table'), b.closest('section')].map(
        (e) => e.getBoundingClientRect());
    return {
      follows: data.classList.contains('data'),
      below: table.top >= button.bottom && table.top - button.bottom < 200,
      inside: table.left >= panel.left && table.left < panel.right,
    };
  });
  if (!place.follows || !place.below || !place.inside)
    fail(`the data table is not beside its button: ${JSON.stringify(place)}`);
}

// In German: the autumn change of clock in two units. Dates, times and
// zone names are German; the two passes of the repeated hour are labelled
// apart on the axis and in the read-out.
async function germanAutumn(origin, problems) {
  const [german, on] = await newBrowser(origin, 'de-DE', problems);
  try {
    await on.goto(`${origin}/`, {waitUntil: 'load'});
    await on.waitForFunction(
        () => document.querySelector('#database').value === 'demo', {timeout: kWait});
    await logIn(on);
    for (const names of [
             ['Demo Plant'], ['Demo Plant', 'North Area'], ['Demo Plant', 'South Area'],
             ['Demo Plant', 'North Area', 'Pump P-101'], ['Demo Plant', 'North Area', 'Pump P-102'],
             ['Demo Plant', 'South Area', 'Tank T-201']]) {
      await open(on, names);
    }
    for (const names
             of [['Demo Plant', 'North Area', 'Pump P-102', 'Flow'],
                 ['Demo Plant', 'South Area', 'Tank T-201', 'Level']]) {
      await (await (await treeRow(on, names)).$('input[type=checkbox]')).click();
    }
    await on.select('#range', 'custom');
    await on.$eval('#from', (e) => (e.value = '2024-10-27T01:00'));
    await on.$eval('#to', (e) => (e.value = '2024-10-27T04:00'));
    await canvasTexts(on);
    await on.click('#draw');
    await waitText('#trend-message', /points per series/, on);
    const message = await on.$eval('#trend-message', (e) => e.textContent);
    // 01:00 CEST to 04:00 CET is four hours: 49 five-minute samples.
    if (!/^49 points per series, 27\.10\.2024, 01:00:00 MESZ to 27\.10\.2024, 04:00:00 MEZ/.test(
            message))
      fail(`the German trend says ${message}`);
    const painted = await canvasTexts(on);
    for (const text of ['02:00 MESZ', '02:00 MEZ', '03:00', 'm3/h', 'm']) {
      if (!painted.includes(text)) fail(`the autumn chart lacks ${text}: ${painted.join(' | ')}`);
    }
    if (painted.includes('02:00')) fail('a 02:00 tick does not say which pass it is');
    const box = await (await on.$('#chart .u-over')).boundingBox();
    const readOuts = [];
    for (const share of [0.3, 0.55]) {
      await on.mouse.move(box.x + box.width * share, box.y + box.height / 2);
      readOuts.push(
          await on.$eval('#chart .u-legend .u-series:first-child .u-value', (e) => e.textContent));
    }
    if (!/^27\.10\.2024, 02:\d\d:00 MESZ$/.test(readOuts[0]) ||
        !/^27\.10\.2024, 02:\d\d:00 MEZ$/.test(readOuts[1])) {
      fail(`the read-outs of the repeated hour are ${readOuts.join(', ')}`);
    }
    await on.screenshot({path: path.join(shots, 'autumn.png')});
    await (await on.$('#trend')).screenshot({path: path.join(shots, 'autumn-trend.png')});
    // Table times in German too.
    await showData(on, ['Demo Plant', 'North Area', 'Pump P-101', 'Alarms']);
    const firstTime = await on.$eval('#details .data tbody td', (e) => e.textContent);
    if (!/^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d ME(S)?Z$/.test(firstTime))
      fail(`a German alarm time reads ${firstTime}`);
    await on.screenshot({path: path.join(shots, 'show-data-de.png')});
  } finally {
    await german.close();
  }
}

// Samples of Pump P-101's flow that another process (kiv-portal import)
// writes while the daemon serves: seconds since 1970 and values.
let dataFolder = null;
function importSamples(samples) {
  const file = path.join(work, 'live.csv');
  fs.writeFileSync(
      file,
      samples.map(([t, v]) => `${new Date(t * 1000).toISOString().replace('.000', '')},${v}`)
          .join('\n'));
  execFileSync(
      portal,
      [
        'import', '--data', dataFolder, '--name', 'demo', '--attribute',
        'Demo Plant/North Area/Pump P-101/Flow', file
      ],
      {stdio: 'ignore'});
}

// Live: the drawn day follows new samples as they are written; the time axis
// moves on with them, and stays where it is once zoomed into history.
async function liveTrend(page) {
  // (The line is emptied first, so that the wait is for the live draw.)
  await page.$eval('#trend-message', (e) => (e.textContent = ''));
  await page.click('#live');
  await waitText('#trend-message', /points per series/);
  const box = await (await page.$('#chart .u-over')).boundingBox();
  const timeAt = async (share) => {
    await page.mouse.move(box.x + box.width * share, box.y + box.height / 2);
    return page.$eval('#chart .u-legend .u-series:first-child .u-value', (e) => e.textContent);
  };
  const now = Math.floor(Date.now() / 60000) * 60;
  importSamples([[now + 600, 130.5], [now + 1200, 131.5]]);
  await waitText('#trend-message', /^Live: 2 new points, the last at /);
  const last = await page.$eval('#trend-message', (e) => e.textContent.replace(/^.* at /, ''));
  const right = await timeAt(0.998);
  if (right !== last)
    fail(`the time axis did not follow: ${right} at the right edge, the last point at ${last}`);
  await page.screenshot({path: path.join(shots, 'live.png')});
  // Zoomed into history, the view stays while points come.
  await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
  for (let i = 0; i < 3; ++i) await page.mouse.wheel({deltaY: -100});
  const left = await timeAt(0.002);
  importSamples([[now + 1800, 132.5]]);
  await waitText('#trend-message', /^Live: 3 new points/);
  const leftAfter = await timeAt(0.002);
  if (leftAfter !== left) fail(`the zoomed view moved from ${left} to ${leftAfter}`);
  await page.screenshot({path: path.join(shots, 'live-history.png')});
  await page.click('#live');
}

// A million points per series: the portal's answer is stood in for (the
// demo holds a week), the chart draws them all and zooms; the time it took
// is printed, not judged.
async function millionPoints(page) {
  const count = 1000000;
  await page.setRequestInterception(true);
  const stand = (request) => {
    const body = request.postData() || '';
    if (request.method() === 'POST' && body.includes('"DataRequest"')) {
      request.respond({
        status: 200,
        contentType: 'application/json',
        body: combinedAnswer(JSON.parse(body).id, count)
      });
    } else {
      request.continue();
    }
  };
  page.on('request', stand);
  await page.click('#draw');
  await waitText('#trend-message', /^1[,.]?000[,.]?000 points per series/);
  page.off('request', stand);
  await page.setRequestInterception(false);
  const drawn = await drawnPixels(await page.$('#chart canvas'));
  if (drawn < 2000) fail(`a million points drew a nearly blank chart (${drawn} pixels)`);
  const box = await (await page.$('#chart .u-over')).boundingBox();
  const timeAtLeft = async () => {
    await page.mouse.move(box.x + 5, box.y + box.height / 2);
    return page.$eval('#chart .u-legend .u-series:first-child .u-value', (e) => e.textContent);
  };
  const before = await timeAtLeft();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const began = Date.now();
  for (let i = 0; i < 5; ++i) await page.mouse.wheel({deltaY: -100});
  const after = await timeAtLeft();
  if (after === before) fail(`the wheel did not zoom (${before} at the left edge)`);
  const zoomed = Date.now() - began;
  const message = await page.$eval('#trend-message', (e) => e.textContent);
  console.log(`a million points per series: ${message}; five wheel zooms in ${zoomed} ms`);
  await page.screenshot({path: path.join(shots, 'million.png')});
}

async function main() {
  fs.mkdirSync(shots, {recursive: true});
  const port = await startPortal();
  const origin = `http://127.0.0.1:${port}`;
  const problems = [];
  [browser, page] = await newBrowser(origin, 'en-US', problems);

  const first = await page.goto(`${origin}/`, {waitUntil: 'load'});
  const policy = first.headers()['content-security-policy'] || '';
  if (!policy.includes('default-src \'self\''))
    fail(`no strict Content-Security-Policy: ${policy}`);
  await page.waitForFunction(
      () => document.querySelector('#database').value === 'demo', {timeout: kWait});

  // A wrong password is refused, plainly.
  await page.type('#user', 'admin');
  await page.type('#password', 'wrong');
  await page.click('#login button[type=submit]');
  await waitText('#login-message', /refused/);
  if (!(await page.$eval('#portal-view', (e) => e.hidden)))
    fail('a wrong password opened the portal');
  await page.screenshot({path: path.join(shots, 'login-refused.png')});

  await page.type('#password', 'admin-secret');
  await page.click('#login button[type=submit]');
  await treeRow(page, ['Demo Plant']);
  if ((await page.$eval('#password', (e) => e.value)) !== '')
    fail('the password stayed in the form');

  for (const names of [
           ['Demo Plant'], ['Demo Plant', 'North Area'], ['Demo Plant', 'South Area'],
           ['Demo Plant', 'North Area', 'Pump P-101'], ['Demo Plant', 'North Area', 'Pump P-102'],
           ['Demo Plant', 'South Area', 'Tank T-201']]) {
    await open(page, names);
  }
  const flow = ['Demo Plant', 'North Area', 'Pump P-101', 'Flow'];
  await (await treeRow(page, flow)).click();
  await page.waitForFunction(() => {
    const text = document.querySelector('#details').textContent;
    return text.includes('time series') && text.includes('Parameters') &&
        text.includes('P101.FLOW');
  }, {timeout: kWait});
  // The portal's icons are drawn in the tree.
  const pump = await treeRow(page, ['Demo Plant', 'North Area', 'Pump P-101']);
  const iconPixels = await drawnPixels(await pump.$('canvas.icon'));
  if (iconPixels < 50) fail(`the pump's icon is blank (${iconPixels} pixels)`);

  const series = [
    flow, ['Demo Plant', 'North Area', 'Pump P-102', 'Flow'],
    ['Demo Plant', 'South Area', 'Tank T-201', 'Level']
  ];
  for (const names of series) {
    await (await (await treeRow(page, names)).$('input[type=checkbox]')).click();
  }
  await page.select('#range', 'day');
  await page.click('#draw');
  await page.waitForSelector('#chart canvas', {timeout: kWait});
  await waitText('#trend-message', /points per series/);
  const message = await page.$eval('#trend-message', (e) => e.textContent);
  // A day ending now of one-minute samples that end at the full hour.
  const points = Number(/^([\d,.]+) points/.exec(message)[1].replace(/[,.]/g, ''));
  if (points < 1380 || points > 1441) fail(`a day of one-minute samples drew ${points} points`);
  // The legend names each series by the shortest end of its path that tells
  // it from the others; the value axes carry the units, one axis each.
  const legend = await page.$$eval(
      '#chart .u-legend .u-series .u-label', (labels) => labels.map((l) => l.textContent));
  const short = ['Time', 'Pump P-101 / Flow', 'Pump P-102 / Flow', 'Tank T-201 / Level'];
  if (legend.join(' | ') !== short.join(' | ')) fail(`the legend says ${legend.join(' | ')}`);
  // (Each draw paints every axis once: two flows and a level make as many
  // "m3/h" as "m".)
  const painted = await canvasTexts(page);
  const count = (text) => painted.filter((t) => t === text).length;
  if (!count('m') || count('m3/h') !== count('m'))
    fail(`not one axis per unit: ${painted.join(' | ')}`);
  const drawn = await drawnPixels(await page.$('#chart canvas'));
  if (drawn < 2000) fail(`the chart is nearly blank (${drawn} pixels drawn)`);
  // The crosshair read-out: local time with its zone.
  const box = await (await page.$('#chart .u-over')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const readOut =
      await page.$eval('#chart .u-legend .u-series:first-child .u-value', (e) => e.textContent);
  if (!/\d\d:\d\d:\d\d GMT\+[12]/.test(readOut)) fail(`the read-out is no local time: ${readOut}`);
  await page.screenshot({path: path.join(shots, 'trend.png')});
  await (await page.$('#trend')).screenshot({path: path.join(shots, 'trend-units.png')});
  await liveTrend(page);

  // Alarms show as a table beside their button, for the attribute's own
  // range (the last week, sent in UTC), not the oldest rows.
  await showData(page, ['Demo Plant', 'North Area', 'Pump P-101', 'Alarms']);
  const alarms = await page.$eval('#details .data table', (t) => t.textContent);
  if (!alarms.includes('just inside the week') || alarms.includes('just before the week'))
    fail(`the alarm table is not the last week: ${alarms.slice(0, 300)}`);
  await page.screenshot({path: path.join(shots, 'alarms.png')});

  // The filter keeps matches and the items above them.
  await page.type('#search', 'p-102');
  const shown = await page.evaluate(
      () => [...document.querySelectorAll('#tree .row')]
                .filter((r) => r.offsetParent !== null)
                .map((r) => r.querySelector('.name').textContent));
  if (!shown.includes('Pump P-102') || shown.includes('Pump P-101') ||
      !shown.includes('North Area')) {
    fail(`the filter shows ${shown.join(', ')}`);
  }
  await page.screenshot({path: path.join(shots, 'filter.png')});

  await millionPoints(page);

  // Logging out forgets the login; nothing was ever stored.
  await page.click('#logout');
  await page.waitForSelector('#login', {visible: true, timeout: kWait});
  const stored = await page.evaluate(() => ({
                                       local: localStorage.length,
                                       session: sessionStorage.length,
                                       cookie: document.cookie,
                                       url: location.href,
                                       tree: document.querySelectorAll('#tree li').length,
                                     }));
  if (stored.local || stored.session || stored.cookie || stored.url.includes('secret') ||
      stored.tree) {
    fail(`the login left traces: ${JSON.stringify(stored)}`);
  }
  await germanAutumn(origin, problems);
  if (problems.length) fail(problems.join('\n'));
  console.log(`browser test passed; screenshots in ${shots}`);
}

main()
    .then(
        () => 0,
        async (error) => {
          console.error(`FAIL: ${error.stack || error}`);
          if (page) await page.screenshot({path: path.join(shots, 'failure.png')}).catch(() => {});
          return 1;
        })
    .then(async (code) => {
      if (browser) await browser.close().catch(() => {});
      if (server) server.kill('SIGTERM');
      fs.rmSync(work, {recursive: true, force: true});
      process.exit(code);
    });
