// A stand-in for emscripten's header, so that the native build compiles the
// browser build's own sources (web/*.cpp) too: a change to an interface they
// use then fails where it is made, not only in make web. Never linked.
#pragma once

#define EMSCRIPTEN_KEEPALIVE
