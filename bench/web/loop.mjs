// The loop workload of bench/compare in the browser build against the native
// engine: whole-run medians and their ratio (a measurement, not a test).
// Also the time from the page's start to an example's first screen.
//
//     node bench/web/loop.mjs [NATIVE_BUILD_DIR [WEB_DIR [REPS]]]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Browser, findChromium, serve } from "../../tests/web/cdp.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const native = path.resolve(process.argv[2] || path.join(root, "build"));
const web = path.resolve(process.argv[3] || path.join(native, "web"));
const reps = Number(process.argv[4] || 5);
const query = process.argv[5] || "";  // e.g. "&engine=asyncify"
const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "revive-web-bench-"));
const program = path.join(dir, "LOOP.EXE");
execFileSync(path.join(native, "revive-asm"), ["-o", program, path.join(root, "bench/apps/loop.asm")]);

function runNative() {
  const t0 = process.hrtime.bigint();
  execFileSync(path.join(native, "revive"), ["--headless", program]);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// One page: the demo 11 times (the page's start-up), then the loop reps times,
// each browser run next to a native one so that both see the same load.
// The first loop in a page runs in the browser's baseline code; later ones
// in its optimised code.
const server = await serve({ "/": web, "/bench/": dir });
const browser = await Browser.launch(findChromium());
const page = await browser.newPage();
const nativeMs = [], webMs = [], startMs = [];
let coldMs = 0, flavour = "";
try {
  for (let i = 0; i < 11; ++i) {
    await page.navigate(server.url + "index.html?program=examples/demo/DEMO.EXE" + query);
    await page.waitFor("/^ended/.test(revive.status()) && revive.timing().shown");
    startMs.push((await page.eval("revive.timing()")).shown);
  }
  flavour = await page.eval("revive.engine()");
  for (let i = 0; i <= reps; ++i) {
    const n = runNative();
    const ms = await page.eval(`(async () => {
      const t0 = performance.now();
      await revive.load("bench/LOOP.EXE", []);
      while (!/^(ended|error)/.test(revive.status())) await new Promise(r => setTimeout(r, 5));
      return performance.now() - t0;
    })()`);
    if ((await page.eval("revive.status()")) !== "ended 0") throw new Error(await page.eval("revive.status()"));
    if (i === 0) {
      coldMs = ms;
    } else {
      nativeMs.push(n);
      webMs.push(ms);
    }
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
const n = median(nativeMs), w = median(webMs);
console.log("| measure | median |");
console.log("|---|---|");
console.log(`| loop, native | ${n.toFixed(0)} ms |`);
console.log(`| loop, browser (${flavour}) | ${w.toFixed(0)} ms |`);
console.log(`| loop, browser, first run in the page | ${coldMs.toFixed(0)} ms |`);
console.log(`| ratio browser / native | ${(w / n).toFixed(2)} |`);
console.log(`| demo's first screen after the page's start | ${median(startMs).toFixed(0)} ms |`);
