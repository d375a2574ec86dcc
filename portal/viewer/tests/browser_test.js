// The viewer in Debian's headless Chromium, driven through the DevTools
// protocol by puppeteer-core, against a demo portal this test starts on a
// free port of 127.0.0.1: a refused login, logging in, opening the tree,
// details, a day of three series in the trend, tables, the filter, logging
// out. Screenshots go to the folder given.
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
  fs.mkdirSync(data);
  const passwordFile = path.join(work, 'admin.pw');
  fs.writeFileSync(passwordFile, 'admin-secret\n', {mode: 0o600});
  execFileSync(portal, [
    'init', '--data', data, '--name', 'demo', '--demo', '--admin-password-file', passwordFile,
    '--hash-cost', 'min'
  ]);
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

const waitText = (selector, pattern) => page.waitForFunction(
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
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [
      '--headless=new', '--no-sandbox', '--no-first-run', '--disable-gpu', '--disable-extensions',
      '--disable-background-networking'
    ],
    userDataDir: path.join(work, 'profile'),
  });
  page = await browser.newPage();
  await page.setViewport({width: 1600, height: 1000});
  await page.emulateTimezone('Europe/Berlin');
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('request', (request) => {
    if (!request.url().startsWith(`${origin}/`))
      problems.push(`request elsewhere: ${request.url()}`);
  });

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
  const legend = await page.$$eval(
      '#chart .u-legend .u-series .u-label', (labels) => labels.map((l) => l.textContent));
  for (const label of series.map((names) => names.join(' / '))) {
    if (!legend.includes(label)) fail(`the legend lacks ${label}: ${legend.join(' | ')}`);
  }
  const drawn = await drawnPixels(await page.$('#chart canvas'));
  if (drawn < 2000) fail(`the chart is nearly blank (${drawn} pixels drawn)`);
  // The crosshair read-out: local time with its zone.
  const box = await (await page.$('#chart .u-over')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const readOut =
      await page.$eval('#chart .u-legend .u-series:first-child .u-value', (e) => e.textContent);
  if (!/\d\d:\d\d:\d\d GMT\+[12]/.test(readOut)) fail(`the read-out is no local time: ${readOut}`);
  await page.screenshot({path: path.join(shots, 'trend.png')});

  // Alarms show as a table.
  await (await treeRow(page, ['Demo Plant', 'North Area', 'Pump P-101', 'Alarms'])).click();
  const showData = await page.waitForSelector('#details button.show-data', {timeout: kWait});
  await showData.click();
  await page.waitForSelector('#data table', {timeout: kWait});
  const alarmRows = await page.$$eval('#data tbody tr', (r) => r.length);
  if (alarmRows !== 21) fail(`the alarm table has ${alarmRows} rows`);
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
