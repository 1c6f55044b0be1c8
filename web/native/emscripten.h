// Stand-ins for emscripten's declarations, so that the native build compiles
// the browser's terminal (web/web_terminal.cpp) too: a change to the
// terminal's interface then fails where it is made, not only in make web.
// Never linked: the functions do nothing.
#pragma once

#define EMSCRIPTEN_KEEPALIVE
#define EM_JS(ret, name, params, ...) \
    ret name params { return ret(); }
#define EM_ASYNC_JS(ret, name, params, ...) \
    ret name params { return ret(); }
inline double emscripten_get_now() { return 0; }
