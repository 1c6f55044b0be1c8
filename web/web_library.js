// The page's imports of the promise-integration build: each returns a
// promise, on which the page's wrapper suspends the engine's run.
mergeInto(LibraryManager.library, {
  web_yield_to_page: function () { return Module.reviveYield(); },
  web_wait_for_page: function (ms) { return Module.reviveWaitKey(ms); },
});
