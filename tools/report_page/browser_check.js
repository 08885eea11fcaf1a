// Opens a tabscatter HTML report from disk in headless Chromium (Debian's, found on PATH) and
// fails on what a reader would see go wrong: a console error or an uncaught exception, a request
// for anything but the file itself, a plot that did not draw, a blank screenshot.
//
//   node browser_check.js PAGE.html SCREENSHOT.png [--node GRID]... [--quantity NAME]... [--full-page]
//
// The page marks <body data-report-ready="yes" data-plots="N"> when its script has drawn N plots;
// each --node clicks that node of the grid and expects two more plots (verify --against), each
// --quantity recolours the grid and expects the cells' colours to change. Prints the time from
// opening the page to the mark ("opened in N ms"). Exits 0 when all is well, 1 with the reasons
// otherwise, 77 when no chromium is on PATH. The screenshot is of the window (1280 x 1800), or
// with --full-page of the whole page.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { pathToFileURL } = require("url");
const { chromium } = require("playwright-core");

function findOnPath(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) { /* not here */ }
  }
  return null;
}

// The pixels of an 8-bit, non-interlaced RGB or RGBA PNG (what Chromium writes).
function decodePng(buffer) {
  let offset = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("latin1", offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error("not an 8-bit non-interlaced PNG");
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error("PNG colour type " + body[9]);
    } else if (type === "IDAT") {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (v + p) & 255;
    }
  }
  return { width, height, channels, pixels };
}

// A screenshot shows something when more than 2% of its pixels differ from the background (its
// top-left pixel) and it holds more than 50 colours.
function blankness(png) {
  const { width, height, channels, pixels } = decodePng(png);
  const background = pixels.readUIntBE(0, 3);
  let differ = 0;
  const colours = new Set();
  for (let i = 0; i < width * height; i++) {
    const rgb = pixels.readUIntBE(i * channels, 3);
    if (rgb !== background) differ++;
    if (colours.size <= 50) colours.add(rgb);
  }
  const share = differ / (width * height);
  if (share <= 0.02 || colours.size <= 50)
    return "the screenshot is blank: " + (100 * share).toFixed(2) + "% of pixels drawn, " +
           colours.size + " colours";
  return null;
}

async function main() {
  const args = process.argv.slice(2);
  const [pagePath, screenshot] = args;
  const nodes = [], quantities = [];
  let fullPage = false;
  for (let i = 2; i < args.length; i += 2) {
    if (args[i] === "--full-page") { fullPage = true; i--; }
    else if (args[i] === "--node") nodes.push(args[i + 1]);
    else if (args[i] === "--quantity") quantities.push(args[i + 1]);
    else throw new Error("unknown argument " + args[i]);
  }
  const executablePath = findOnPath("chromium");
  if (!executablePath) {
    console.log("no chromium on PATH (Debian package chromium; scripts/test.sh installs it)");
    process.exit(77);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tabscatter-report-"));
  const flags = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) flags.push("--no-sandbox");  // root has no sandbox to drop into
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args: flags, viewport: { width: 1280, height: 1800 },
  });
  const problems = [];
  try {
    const page = context.pages()[0] || await context.newPage();
    const url = pathToFileURL(path.resolve(pagePath)).href;
    page.on("console", m => { if (m.type() === "error") problems.push("console error: " + m.text()); });
    page.on("pageerror", e => problems.push("uncaught: " + e.message));
    page.on("request", r => {
      if (r.url() !== url && !r.url().startsWith("data:")) problems.push("request for " + r.url());
    });
    const start = Date.now();
    await page.goto(url, { waitUntil: "load" });
    await page.waitForSelector("body[data-report-ready]", { state: "attached", timeout: 20000 });
    console.log("opened in " + (Date.now() - start) + " ms");
    const state = await page.evaluate(() => ({
      ready: document.body.dataset.reportReady,
      plots: Number(document.body.dataset.plots),
      kind: JSON.parse(document.getElementById("report-data").textContent).kind,
      charts: document.querySelectorAll(".uplot").length,
      canvases: document.querySelectorAll(".uplot canvas").length,
    }));
    if (state.ready !== "yes") problems.push("the page's script says " + state.ready);
    const wanted = state.kind === "verify" ? 0 : 2;
    if (state.plots !== wanted || state.charts !== wanted || state.canvases < wanted) {
      problems.push(`${state.plots} plots marked, ${state.charts} charts, ${state.canvases} ` +
                    `canvases; ${wanted} wanted`);
    }
    // Every canvas drawn on: more than a few of its pixels are not transparent.
    const painted = await page.evaluate(() => Array.from(
      document.querySelectorAll(".uplot canvas"), canvas => {
        const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let drawn = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) drawn++;
        return drawn;
      }));
    painted.forEach((drawn, i) => { if (drawn < 500) problems.push(`canvas ${i}: ${drawn} pixels drawn`); });
    let plots = state.plots;
    for (const node of nodes) {
      await page.click(`#node-grid td[data-grid="${node}"]`);
      const now = await page.evaluate(id => ({
        shown: Array.from(document.querySelectorAll("section.node")).filter(s => !s.hidden)
          .map(s => s.dataset.grid),
        charts: document.querySelectorAll(".uplot").length,
      }), node);
      plots += 2;
      if (now.shown.join() !== node) problems.push(`after a click on ${node}, nodes ${now.shown} shown`);
      if (now.charts !== plots) problems.push(`after a click on ${node}, ${now.charts} charts`);
    }
    for (const quantity of quantities) {
      const colours = () => page.$$eval("#node-grid td[data-grid]", cells =>
        cells.map(c => getComputedStyle(c).backgroundColor).join());
      const before = await colours();
      await page.selectOption("#grid-quantity", quantity);
      if ((await colours()) === before) problems.push(`colouring by ${quantity} changed nothing`);
    }
    const shot = await page.screenshot({ path: screenshot, fullPage });
    const blank = blankness(shot);
    if (blank) problems.push(blank);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (problems.length > 0) {
    console.log("FAILED: " + pagePath + "\n  " + problems.join("\n  "));
    process.exit(1);
  }
  console.log("ok: " + pagePath);
}

main().catch(e => { console.log("FAILED: " + e.stack); process.exit(1); });
