// The page around the WebAssembly engine: loads an application (by URL, or
// from local files), draws the 80 x 25 screen on a canvas with the code page
// 437 font, turns the keyboard into PC key codes, and keeps window.revive
// for tests and embedding pages.
"use strict";

(function () {
  const COLS = 80, ROWS = 25, CELL_W = 8, CELL_H = 16;
  const PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];

  // ---- the key table ---------------------------------------------------
  // One row per physical key (KeyboardEvent.code): its PC scan code, then
  // the key codes it gives alone, with Shift, with Ctrl and with Alt. For
  // keys that type a character, "char" stands for the character the layout
  // gives (e.key), under the key's scan code.
  const C = "char";
  const KEY_TABLE = [
    // code            plain   shift   ctrl    alt
    ["Escape",         0x011B, 0x011B, 0x011B, 0x0100],
    ["Backspace",      0x0E08, 0x0E08, 0x0E7F, 0x0E00],
    ["Tab",            0x0F09, 0x0F00, 0x9400, 0xA500],
    ["Enter",          0x1C0D, 0x1C0D, 0x1C0A, 0x1C00],
    ["NumpadEnter",    0x1C0D, 0x1C0D, 0x1C0A, 0x1C00],
    ["Space",          0x3920, 0x3920, 0x3920, 0x3920],
    ["Home",           0x4700, 0x4700, 0x7700, 0x9700],
    ["ArrowUp",        0x4800, 0x4800, 0x8D00, 0x9800],
    ["PageUp",         0x4900, 0x4900, 0x8400, 0x9900],
    ["ArrowLeft",      0x4B00, 0x4B00, 0x7300, 0x9B00],
    ["ArrowRight",     0x4D00, 0x4D00, 0x7400, 0x9D00],
    ["End",            0x4F00, 0x4F00, 0x7500, 0x9F00],
    ["ArrowDown",      0x5000, 0x5000, 0x9100, 0xA000],
    ["PageDown",       0x5100, 0x5100, 0x7600, 0xA100],
    ["Insert",         0x5200, 0x5200, 0x9200, 0xA200],
    ["Delete",         0x5300, 0x5300, 0x9300, 0xA300],
    ["NumpadMultiply", 0x372A, 0x372A, 0x9600, 0x3700],
    ["NumpadSubtract", 0x4A2D, 0x4A2D, 0x8E00, 0x4A00],
    ["NumpadAdd",      0x4E2B, 0x4E2B, 0x9000, 0x4E00],
    ["NumpadDivide",   0x352F, 0x352F, 0x9500, 0xA400],
    // The keypad's digits with Num Lock on; off, the browser reports the
    // key's other meaning (e.key "Home", ...), which the rows above give.
    ["Numpad7", 0x4737, 0x4737, 0x7700, 0], ["Numpad8", 0x4838, 0x4838, 0x8D00, 0],
    ["Numpad9", 0x4939, 0x4939, 0x8400, 0], ["Numpad4", 0x4B34, 0x4B34, 0x7300, 0],
    ["Numpad5", 0x4C35, 0x4C35, 0x8F00, 0], ["Numpad6", 0x4D36, 0x4D36, 0x7400, 0],
    ["Numpad1", 0x4F31, 0x4F31, 0x7500, 0], ["Numpad2", 0x5032, 0x5032, 0x9100, 0],
    ["Numpad3", 0x5133, 0x5133, 0x7600, 0], ["Numpad0", 0x5230, 0x5230, 0x9200, 0],
    ["NumpadDecimal", 0x532E, 0x532E, 0x9300, 0],
  ];
  // F1..F12: scan codes in four runs.
  const FKEYS = [[0x3B, 0x54, 0x5E, 0x68], [0x85, 0x87, 0x89, 0x8B]];
  for (let n = 1; n <= 12; ++n) {
    const run = n <= 10 ? FKEYS[0].map(s => s + n - 1) : FKEYS[1].map(s => s + n - 11);
    KEY_TABLE.push(["F" + n].concat(run.map(s => s << 8)));
  }
  // Keys that type characters, with their scan codes; Ctrl- and Alt-
  // letters and Alt-digits by the PC's rules.
  const TYPING = {
    Backquote: 0x29, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C, Equal: 0x0D,
    KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17,
    KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, KeyA: 0x1E, KeyS: 0x1F,
    KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26,
    Semicolon: 0x27, Quote: 0x28, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E,
    KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35,
    IntlBackslash: 0x56,
  };
  // The control characters and Alt codes of the keys other than letters
  // that have them on the PC: [ctrl, alt] (Alt-digits follow a rule).
  const TYPING_CTRL_ALT = {
    Digit2: [0x0300, 0], Digit6: [0x071E, 0], Minus: [0x0C1F, 0x8200], Equal: [0, 0x8300],
    BracketLeft: [0x1A1B, 0x1A00], BracketRight: [0x1B1D, 0x1B00], Backslash: [0x2B1C, 0x2B00],
    Semicolon: [0, 0x2700], Quote: [0, 0x2800], Backquote: [0, 0x2900], Comma: [0, 0x3300],
    Period: [0, 0x3400], Slash: [0, 0x3500],
  };
  for (const code in TYPING) {
    const scan = TYPING[code] << 8;
    const letter = code.startsWith("Key") ? code.charCodeAt(3) : 0;
    const digit = code.startsWith("Digit") ? (code.charCodeAt(5) - 0x30 + 9) % 10 : -1;  // 1 -> 0 .. 0 -> 9
    const extra = TYPING_CTRL_ALT[code] || [0, 0];
    const ctrl = letter ? scan | (letter - 0x40) : extra[0];
    const alt = letter ? scan : digit >= 0 ? (0x78 + digit) << 8 : extra[1];
    KEY_TABLE.push([code, C, C, ctrl, alt]);
  }
  const KEYS = new Map(KEY_TABLE.map(row => [row[0], row]));
  const NAV_OF_KEY = { Home: "Home", End: "End", PageUp: "PageUp", PageDown: "PageDown",
                       ArrowUp: "ArrowUp", ArrowDown: "ArrowDown", ArrowLeft: "ArrowLeft",
                       ArrowRight: "ArrowRight", Insert: "Insert", Delete: "Delete" };

  // Code page 437 from Unicode, for typed and pasted characters.
  const FROM_UNICODE = new Map();
  REVIVE_CP437.forEach((u, code) => { if (!FROM_UNICODE.has(u) || code >= 0x20) FROM_UNICODE.set(u, code); });
  for (let c = 0x20; c < 0x7F; ++c) FROM_UNICODE.set(c, c);
  // The key code of a character that comes without a key (pasted, or from
  // a key the table lacks): the code page 437 character with a scan code of
  // 0, as a key script types it; 0 when code page 437 has no such glyph.
  function charKey(ch) {
    const code = FROM_UNICODE.get(ch.codePointAt(0));
    return code === undefined ? 0 : code;
  }

  // The PC key code of a key press, or 0 when it gives none.
  function keyCode(e) {
    let row = KEYS.get(e.code);
    if (e.code.startsWith("Numpad") && NAV_OF_KEY[e.key]) row = KEYS.get(NAV_OF_KEY[e.key]);  // Num Lock off
    const altGr = e.getModifierState && e.getModifierState("AltGraph");
    const printable = e.key.length === 1 || (e.key.length === 2 && e.key.codePointAt(0) > 0xFFFF);
    if (!row) return printable && !e.ctrlKey && !e.altKey ? charKey(e.key) : 0;
    const col = altGr ? 1 : e.altKey ? 4 : e.ctrlKey ? 3 : e.shiftKey ? 2 : 1;
    const v = row[col];
    if (v !== C) return v;
    if (!printable) return 0;
    const code = FROM_UNICODE.get(e.key.codePointAt(0));
    return code ? ((TYPING[row[0]] || 0) << 8) | code : 0;
  }

  // ---- the screen -------------------------------------------------------
  const fontBits = Uint8Array.from(atob(REVIVE_FONT), c => c.charCodeAt(0));
  const canvas = document.getElementById("screen");
  const ctx = canvas.getContext("2d", { alpha: false });
  const image = ctx.createImageData(COLS * CELL_W, ROWS * CELL_H);
  const pixels = new Uint32Array(image.data.buffer);
  const RGBA = PALETTE.map(rgb => 0xFF000000 | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
  const shown = new Uint16Array(COLS * ROWS);
  let shownCursor = -1, cursorOn = true, dirty = true;

  function drawCell(i, cell) {
    const ch = cell & 0xFF, attr = cell >> 8;
    const fg = RGBA[attr & 0x0F], bg = RGBA[(attr >> 4) & 0x07];  // the blink bit is not shown
    const x0 = (i % COLS) * CELL_W, y0 = Math.floor(i / COLS) * CELL_H;
    for (let y = 0; y < CELL_H; ++y) {
      const bits = fontBits[ch * CELL_H + y];
      let p = (y0 + y) * COLS * CELL_W + x0;
      for (let x = 0; x < CELL_W; ++x) pixels[p++] = bits & (0x80 >> x) ? fg : bg;
    }
  }

  // The engine's screen: its cells (character low, attribute high) and the
  // cursor as row * 256 + column, copied out of the engine of the last run
  // (null while there is none).
  function cellsNow() {
    if (!engine || !handle) return null;
    engine._revive_screen(handle, scratch, scratch + 4000, scratch + 4004);
    return new Uint16Array(engine.HEAPU8.buffer, scratch, COLS * ROWS);
  }
  function cursorNow() {
    return engine.HEAP32[(scratch + 4000) >> 2] * 256 + engine.HEAP32[(scratch + 4004) >> 2];
  }

  // Draws the cells that changed since the last frame (all when dirty) and
  // the cursor; a frame where nothing changed costs a comparison of the cells.
  function draw() {
    const cells = cellsNow();
    if (!cells) return;
    const cursor = cursorNow();
    const cursorShown = cursorOn && !ended() ? cursor : -1;
    let changed = dirty || cursorShown !== shownCursor;
    const oldCursorCell = shownCursor >= 0 ? (shownCursor >> 8) * COLS + (shownCursor & 0xFF) : -1;
    for (let i = 0; i < COLS * ROWS; ++i) {
      if (dirty || cells[i] !== shown[i] || (i === oldCursorCell && cursorShown !== shownCursor)) {
        shown[i] = cells[i];
        drawCell(i, cells[i]);
        changed = true;
      }
    }
    if (!changed) return;
    const row = cursorShown >> 8, col = cursorShown & 0xFF;
    if (cursorShown >= 0 && row < ROWS && col < COLS) {
      const fg = RGBA[(shown[row * COLS + col] >> 8) & 0x0F];
      for (let y = 14; y < 16; ++y) {
        const p = (row * CELL_H + y) * COLS * CELL_W + col * CELL_W;
        pixels.fill(fg, p, p + CELL_W);
      }
    }
    shownCursor = cursorShown;
    dirty = false;
    ctx.putImageData(image, 0, 0);
    if (timing.started && !timing.shown && shown.some(c => c !== 0x0720)) timing.shown = performance.now();
  }

  // The largest whole multiple of the screen's pixels that fits the window.
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const bar = document.getElementById("bar").offsetHeight + 80;
    const k = Math.max(1, Math.floor(Math.min((window.innerWidth - 32) * dpr / 640,
                                              (window.innerHeight - bar) * dpr / 400)));
    canvas.style.width = (640 * k / dpr) + "px";
    canvas.style.height = (400 * k / dpr) + "px";
  }
  window.addEventListener("resize", fit);

  function frame() {
    if (engine) draw();
    requestAnimationFrame(frame);
  }
  setInterval(() => { cursorOn = !cursorOn; }, 400);

  // ---- the engine -------------------------------------------------------
  // The embedding interface's statuses (include/revive.h).
  const ENDED = 1, WAITING = 2, BUDGET = 3, ERROR = -1;
  let engine = null;          // the emscripten module
  let enginePromise = null;
  let api = null;             // the two calls that may switch coroutines, as promises
  let state = "loading";      // window.revive.status()
  let handle = 0;             // the engine of the last run; kept for its screen until the next
  let current = null;         // the run in progress: { handle, done, stopped, wake, typed }
  let scratch = 0;            // the screen's cells, the cursor and a run's status
  let keyBuf = 0;             // the key log
  const KEY_LOG_SIZE = 4096;
  let runCount = 0, lastDir = null;
  const timing = {};          // milliseconds after the page began loading

  // Slices: the step budget of one revive_run, sized so that a slice takes
  // about SLICE_MS; between slices the page has its turn.
  const SLICE_MS = 8;
  let sliceSteps = 100000;

  // The page's next turn: a message to itself, since timers are clamped to
  // several milliseconds and messages are not.
  const channel = new MessageChannel();
  const turnQueue = [];
  channel.port1.onmessage = () => { const r = turnQueue.shift(); if (r) r(); };
  const nextTurn = () => new Promise(r => { turnQueue.push(r); channel.port2.postMessage(0); });

  // JavaScript promise integration where the browser has it (the fast
  // build), Asyncify elsewhere.
  // (?engine=asyncify picks the other build, to compare or test it.)
  const JSPI = typeof WebAssembly.Suspending === "function" && typeof WebAssembly.promising === "function" &&
               new URLSearchParams(location.search).get("engine") !== "asyncify";
  const FLAVOUR = JSPI ? "revive" : "revive-asyncify";

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement("script");
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error("cannot load " + src));
      document.head.append(s);
    });
  }

  // The promise-integration build: the coroutine switches (imports that
  // return promises) suspend the WebAssembly stack that calls them, and the
  // calls that may reach a switch, web_run and revive_close, are entered
  // through promising, so they return promises.
  function instantiateJspi(settings, info, receive) {
    const imports = info[Object.keys(info)[0]];
    for (const k in imports)
      if (imports[k].name === "_web_coroutine_resume" || imports[k].name === "_web_coroutine_yield")
        imports[k] = new WebAssembly.Suspending(imports[k]);
    const url = FLAVOUR + ".wasm";
    WebAssembly.instantiateStreaming(fetch(url), info)
      .catch(() => fetch(url).then(r => r.arrayBuffer()).then(b => WebAssembly.instantiate(b, info)))
      .then(r => {
        // The glue calls exports by minified names; its wrapper names the one.
        const raw = name => {
          const m = /\["asm"\]\["(\w+)"\]/.exec(String(settings[name]));
          const f = m && r.instance.exports[m[1]];
          if (!f) throw new Error("the engine has no " + name);
          return WebAssembly.promising(f);
        };
        const run = raw("_web_run"), close = raw("_revive_close");
        api = {
          run: (h, steps, status) => run(h, steps, status).then(() => engine.HEAP32[status >> 2]),
          close: h => close(h),
        };
        receive(r.instance, r.module);
      });
    return {};
  }

  function loadEngine() {
    if (!enginePromise) {
      const settings = { print: () => {}, printErr: () => {} };
      if (JSPI) settings.instantiateWasm = (info, receive) => instantiateJspi(settings, info, receive);
      enginePromise = loadScript(FLAVOUR + ".js").then(() => createReviveEngine(settings)).then(m => {
        engine = m;
        // Asyncify switches within the call; the status is read from memory.
        if (!api) api = {
          run: (h, steps, status) => { engine._web_run(h, steps, status); return Promise.resolve(engine.HEAP32[status >> 2]); },
          close: h => { engine._revive_close(h); return Promise.resolve(); },
        };
        scratch = engine._malloc(4016);
        keyBuf = engine._malloc(KEY_LOG_SIZE * 2);
        requestAnimationFrame(frame);
        return m;
      });
    }
    return enginePromise;
  }

  // Calls f with the texts in the engine's memory (pointers, in order).
  function withTexts(texts, f) {
    const ptrs = texts.map(t => {
      const size = engine.lengthBytesUTF8(t) + 1, p = engine._malloc(size);
      engine.stringToUTF8(t, p, size);
      return p;
    });
    try {
      return f(...ptrs);
    } finally {
      ptrs.forEach(p => engine._free(p));
    }
  }

  // The reason of a refusal, as the command line words it after "revive: ".
  const errmsg = h => engine.UTF8ToString(engine._revive_errmsg(h)).replace(/^revive: /, "");

  const stateEl = document.getElementById("state");
  const messageEl = document.getElementById("message");
  const stopEl = document.getElementById("stop");
  const breakEl = document.getElementById("break");

  function ended() { return state.startsWith("ended") || state.startsWith("error"); }

  function setState(s, words) {
    state = s;
    const live = s === "running" || s === "waiting";
    stopEl.disabled = breakEl.disabled = !live;
    stateEl.textContent = words !== undefined ? words : (s === "running" ? "Running" : s === "waiting" ? "Waiting for a key"
                                    : s === "loading" ? "Loading..." : s);
    dirty = true;
  }

  function showMessage(text, isError) {
    messageEl.textContent = text;
    messageEl.className = isError ? "error" : "";
  }

  // The companions' names by the command line's rule: the extension of the
  // last path part (after "/" or "\") replaced, or added when there is none.
  function companion(name, ext) {
    const cut = Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\"));
    const dot = name.lastIndexOf(".");
    return (dot > cut ? name.slice(0, dot) : name) + ext;
  }

  async function fetchBytes(url) {
    try {
      const r = await fetch(url);
      return r.ok ? new Uint8Array(await r.arrayBuffer()) : null;
    } catch (e) {
      return null;
    }
  }

  // Ends the run in progress (if any) and waits until it is over.
  async function stopRun() {
    if (!current) return;
    const run = current;
    run.stopped = true;
    if (run.wake) run.wake();
    await run.done;
  }

  // Runs the engine in slices until the application ends (its status), or
  // until Stop (null). A wait for a key with none queued waits for the page.
  async function pump(run) {
    for (;;) {
      run.typed = false;
      const t0 = performance.now();
      const status = await api.run(run.handle, sliceSteps, scratch + 4008);
      if (status === BUDGET) {
        const k = SLICE_MS / Math.max(performance.now() - t0, 0.1);
        sliceSteps = Math.round(Math.min(1e8, Math.max(1e4, sliceSteps * Math.min(2, Math.max(0.5, k)))));
      }
      if (run.stopped) return null;
      if (status === BUDGET) {
        await nextTurn();
      } else if (status === WAITING) {
        if (!run.typed) {
          setState("waiting");
          await new Promise(r => { run.wake = r; });
          run.wake = null;
          if (!run.stopped) setState("running");
        }
      } else {
        return status;
      }
      if (run.stopped) return null;
    }
  }

  // Runs an application whose files are given as { name: bytes } (absent
  // ones left out); programName is the program file's name among them.
  // One load at a time: a second waits for the first to have started.
  let loads = Promise.resolve();
  function runFiles(files, programName, args, opts) {
    const p = loads.then(() => start(files, programName, args, opts));
    loads = p.catch(() => {});
    return p;
  }

  async function start(files, programName, args, opts) {
    await loadEngine();
    await stopRun();
    if (handle) {
      const h = handle;
      handle = 0;
      await api.close(h).catch(() => {});
    }
    // Each run in a folder of its own; the one before is freed.
    if (lastDir) {
      engine.FS.chdir("/");
      for (const name of engine.FS.readdir(lastDir))
        if (name !== "." && name !== "..") engine.FS.unlink(lastDir + "/" + name);
      engine.FS.rmdir(lastDir);
    }
    const dir = lastDir = "/run" + (++runCount);
    engine.FS.mkdir(dir);
    for (const name in files) engine.FS.writeFile(dir + "/" + name, files[name]);
    engine.FS.chdir(dir);
    document.getElementById("start").hidden = true;
    document.getElementById("run").hidden = false;
    document.getElementById("title").textContent = programName + (args.length ? " " + args.join(" ") : "");
    showMessage("", false);
    fit();
    canvas.focus();
    const h = handle = engine._revive_open();
    if (!timing.started) timing.started = performance.now();
    if (!h) return cannotRun("out of memory");
    // The settings, the keys of the start and the files, as the command line
    // takes them.
    if (opts.clock && withTexts(["clock", opts.clock], (n, v) => engine._revive_option(h, n, v)) === ERROR)
      return cannotRun(errmsg(h));
    if (opts.keys && withTexts([opts.keys], k => engine._revive_keys(h, k)) === ERROR) return cannotRun(errmsg(h));
    const loaded = withTexts([programName, ...args], (name, ...argv) => {
      const vec = engine._malloc(4 * Math.max(1, argv.length));
      argv.forEach((p, i) => { engine.HEAP32[(vec >> 2) + i] = p; });
      try {
        return engine._revive_load(h, name, argv.length, vec);
      } finally {
        engine._free(vec);
      }
    });
    if (loaded === ERROR) return cannotRun(errmsg(h));
    setState("running");
    const run = { handle: h, stopped: false, wake: null, typed: false };
    current = run;
    run.done = pump(run).then(status => finish(run, status), err => finish(run, null, err));
  }

  // A file that cannot be used, or a setting: the reason in plain words.
  function cannotRun(why) {
    setState("error: " + why, "Could not run");
    showMessage(why, true);
    draw();
  }

  function finish(run, status, err) {
    if (current === run) current = null;
    if (err) {
      setState("error: " + String(err), "Failed");
      showMessage("The engine failed: " + err, true);
    } else if (run.stopped) {
      setState("error: stopped", "Stopped");
      showMessage("Stopped.", false);
    } else if (status === ERROR) {
      cannotRun(errmsg(run.handle));
    } else {
      const code = engine._revive_exit_code(run.handle);
      setState("ended " + code, "Ended");
      showMessage(code === 0 ? "The application ended (exit code 0)."
                  : code === 1 ? "The application ended with a fatal error (exit code 1); its message is on the screen."
                  : "The application ended with exit code " + code + ".", code !== 0);
    }
    draw();
  }

  // Loads the program at url (relative to the page) and its companions.
  async function loadUrl(url, args, opts) {
    setState("loading");
    loadEngine();  // meanwhile
    const base = url.split(/[?#]/)[0];
    let name = base.slice(Math.max(base.lastIndexOf("/"), base.lastIndexOf("\\")) + 1) || "PROGRAM";
    try { name = decodeURIComponent(name).replace(/\//g, "_"); } catch (e) {}
    if (name === "." || name === "..") name = "PROGRAM";
    const [program, messages, code] = await Promise.all(
      [base, companion(base, ".MSG"), companion(base, ".OVL")].map(fetchBytes));
    const files = {};
    if (program) files[name] = program;
    if (messages) files[companion(name, ".MSG")] = messages;
    if (code) files[companion(name, ".OVL")] = code;
    return runFiles(files, name, args || [], opts || {});
  }

  // Local files: the program file is the one that is neither .MSG nor .OVL.
  async function loadLocal(fileList) {
    const files = {};
    let program = null;
    for (const f of fileList) {
      files[f.name] = new Uint8Array(await f.arrayBuffer());
      if (!/\.(msg|ovl)$/i.test(f.name)) program = program || f.name;
    }
    if (!program) {
      showMessage("Among these files is no program file (only .MSG and .OVL).", true);
      return;
    }
    const args = document.getElementById("args").value.split(/\s+/).filter(Boolean);
    return runFiles(files, program, args, {});
  }

  // ---- input ------------------------------------------------------------
  function typing(e) {
    const t = e.target;
    return t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA");
  }

  // Keys go into the keyboard buffer at once; a run waiting for one goes on.
  function typed(ok) {
    if (!ok) return false;
    current.typed = true;
    if (current.wake) current.wake();
    return true;
  }

  function sendKey(code) {
    if (current) typed(engine._web_key(current.handle, code));
  }

  document.addEventListener("keydown", e => {
    if (!current || typing(e)) return;
    const code = keyCode(e);
    if (code) {
      e.preventDefault();
      sendKey(code);
    } else if (e.key !== "Control" && e.key !== "Shift" && e.key !== "Alt" && e.key !== "Meta") {
      if (e.code.startsWith("F") || e.altKey || e.ctrlKey) e.preventDefault();
    }
  });

  document.addEventListener("paste", e => {
    if (!current || typing(e)) return;
    e.preventDefault();
    const text = (e.clipboardData || window.clipboardData).getData("text");
    for (const ch of text.replace(/\r\n?/g, "\n")) {
      const code = ch === "\n" ? 0x1C0D : ch === "\t" ? 0x0F09 : charKey(ch);
      if (code) sendKey(code);
    }
  });

  breakEl.addEventListener("click", () => {
    if (current) typed(engine._web_break(current.handle));
    canvas.focus();
  });
  stopEl.addEventListener("click", () => stopRun());

  const drop = document.getElementById("drop");
  document.getElementById("files").addEventListener("change", e => loadLocal(e.target.files));
  for (const type of ["dragenter", "dragover"])
    document.addEventListener(type, e => { e.preventDefault(); drop.classList.add("over"); });
  document.addEventListener("dragleave", () => drop.classList.remove("over"));
  document.addEventListener("drop", e => {
    e.preventDefault();
    drop.classList.remove("over");
    if (e.dataTransfer.files.length) loadLocal(e.dataTransfer.files);
  });

  // ---- the start page ---------------------------------------------------
  async function startPage() {
    document.getElementById("start").hidden = false;
    setState("loading", "");
    loadEngine();
    const list = document.getElementById("examples");
    const r = await fetch("examples/index.json").catch(() => null);
    const examples = r && r.ok ? await r.json() : [];
    for (const ex of examples) {
      const q = new URLSearchParams();
      q.set("program", ex.program);
      for (const a of ex.args || []) q.append("arg", a);
      if (ex.clock) q.set("clock", ex.clock);
      const li = document.createElement("li");
      const a = document.createElement("a");
      a.href = "?" + q.toString();
      a.textContent = ex.name;
      li.append(a, " " + (ex.about || ""));
      list.append(li);
    }
    setState("idle", "");
  }

  // ---- window.revive ----------------------------------------------------
  window.revive = {
    status: () => state,
    screenText() {
      if (!handle) return "";
      const size = engine._revive_screen_text(handle, 0, 0) + 1, p = engine._malloc(size);
      try {
        engine._revive_screen_text(handle, p, size);
        return engine.UTF8ToString(p);
      } finally {
        engine._free(p);
      }
    },
    sendKeys(script) {
      if (!current) return false;
      return typed(withTexts([String(script)], p => engine._web_keys(current.handle, p)) === 1);
    },
    // Resolves once the application has started (not when it ends).
    load: (url, args) => loadUrl(url, (args || []).map(String), {}),
    stop: () => stopRun(),
    // Which build runs: "revive" (promise integration) or "revive-asyncify".
    engine: () => FLAVOUR,
    // When the first application started, when its screen first showed.
    timing: () => ({ ...timing }),
    // The key codes the application has taken, oldest first (for tests).
    keyLog() {
      if (!handle) return [];
      const n = Math.min(KEY_LOG_SIZE, engine._web_key_log(handle, keyBuf, KEY_LOG_SIZE));
      return Array.from(new Uint16Array(engine.HEAPU8.buffer, keyBuf, n));
    },
  };

  const params = new URLSearchParams(location.search);
  if (params.has("program")) {
    loadUrl(params.get("program"), params.getAll("arg"),
            { clock: params.get("clock"), keys: params.get("keys") });
  } else {
    startPage();
  }
})();
