// The coroutines of the promise-integration build (src/platform/
// coroutine.cpp): the two switches are imports that return promises, which
// the page wraps in WebAssembly.Suspending, so that the browser suspends
// the calling WebAssembly stack until the promise resolves. A coroutine runs
// as a WebAssembly.promising call of its own. Linear memory has one C stack
// pointer for every WebAssembly stack: each switch saves the side that stops
// and sets the side that goes on.
mergeInto(LibraryManager.library, {
  // Per coroutine (by its address): sp, its saved stack pointer; callerSp,
  // the resumer's; wake, which continues the suspended coroutine; back and
  // fail, which continue the suspended resumer.
  $reviveCoroutines: {},

  web_coroutine_resume__deps: ["$reviveCoroutines"],
  web_coroutine_resume: function (co, started, top, main) {
    var c = started ? reviveCoroutines[co] : (reviveCoroutines[co] = { sp: top });
    c.callerSp = stackSave();
    stackRestore(c.sp);
    var back = new Promise(function (resolve, reject) { c.back = resolve; c.fail = reject; });
    if (started) {
      var wake = c.wake;
      c.wake = null;
      wake();
    } else {
      if (!reviveCoroutines.main) reviveCoroutines.main = WebAssembly.promising(wasmTable.get(main));
      reviveCoroutines.main(co).then(function () {
        stackRestore(c.callerSp);
        c.back();
      }, function (e) {
        stackRestore(c.callerSp);
        c.fail(e);
      });
    }
    return back;
  },

  web_coroutine_yield__deps: ["$reviveCoroutines"],
  web_coroutine_yield: function (co) {
    var c = reviveCoroutines[co];
    c.sp = stackSave();
    stackRestore(c.callerSp);
    var next = new Promise(function (resolve) { c.wake = resolve; });
    c.back();
    return next;
  },

  web_coroutine_forget__deps: ["$reviveCoroutines"],
  web_coroutine_forget: function (co) { delete reviveCoroutines[co]; },
});
