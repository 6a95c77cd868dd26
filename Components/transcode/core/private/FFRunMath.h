#pragma once
// Time arithmetic shared by the engine's run: FFmpeg's microsecond time base and the rounding the
// floating-point unit does in its default mode (half to even).
#include "platform/rtl/Types.h"
#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

namespace ffrun {

constexpr AVRational TimeBaseQ = {1, AV_TIME_BASE};

inline Int64 Round(double v) { return Int64(std::nearbyint(v)); }

}  // namespace ffrun
