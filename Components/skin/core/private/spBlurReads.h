#pragma once
// For the tests: the pixels sppix::StackBlur has read so far in this process, counted line by line
// (each line of n pixels reads its first min(Radius+1, n-1) + 2 pixels to start its sums and 3 per
// step). The count is the blur's work, which stays flat in the radius: tests compare it between
// radii instead of timing the blur.
namespace sppix {
long long BlurPixelReads();
}
