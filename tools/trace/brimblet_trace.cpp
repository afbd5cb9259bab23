// brimblet-trace: replays a flight deterministically from a seed and prints every
// position and velocity, one record per line, for debugging and golden comparisons.
// The same arguments print the same bytes on every target. With --picture it draws the
// frames instead, through the core's canvas, and writes the last one as a PPM picture:
// what the X11 program leaves in a window after as many frames of the same flight.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "flight/canvas.h"
#include "flight/flight_model.h"
#include "flight/frame_plan.h"
#include "settings/settings.h"

namespace {

// Goes to stdout for --help only; refused arguments get a one-line message on stderr instead. The
// record layouts repeat what PrintTrace emits, so the two must change together.
const char kUsage[] =
    "usage: brimblet-trace [--seed S] [--width W] [--height H] [--steps K] [--bee-count N]\n"
    "                      [--bee-acceleration B] [--bee-velocity W] [--wasp-acceleration A]\n"
    "                      [--wasp-velocity V] [--picture FILE]\n"
    "Replays a flight from seed S on a W x H client area for K steps and prints:\n"
    "  init wasp <x> <y>\n"
    "  init bee <i> <x> <y> <vx> <vy>\n"
    "  step <s> wasp <x0> <y0> <x1> <y1> <x2> <y2> <vx> <vy>\n"
    "  step <s> bee <i> <x1> <y1> <x2> <y2> <ox1> <oy1> <ox2> <oy2> <vx> <vy>\n"
    "With --picture, draws K frames from a black area instead and writes the last as a\n"
    "binary PPM to FILE.\n"
    "Defaults: seed 1, 1024 x 768, 10 steps, and the saver's default settings.\n";

// ParseArguments writes straight into these fields, so a flag that is not given keeps its default
// and one given twice keeps the last value. A non-null picture selects the drawing mode; it points
// into argv and is not owned.
struct TraceOptions {
    int32_t seed = 1;
    int32_t width = 1024;
    int32_t height = 768;
    int32_t steps = 10;
    SaverSettings settings = DefaultSettings();
    const char* picture = nullptr;
};

// Output through one large buffer: a big trace is hundreds of thousands of lines.
class LineWriter {
public:
    ~LineWriter() { Flush(); }
    void Text(const char* text)
    {
        while (*text != '\0') Put(*text++);
    }
    // Writes the separating blank itself, so text passed before a number carries no trailing
    // space.
    void Number(int32_t value)
    {
        Put(' ');
        // Ten digits are the most a 32-bit magnitude needs; the sign goes out separately.
        char digits[12];
        int count = 0;
        // Negation is done in unsigned arithmetic because -INT32_MIN does not fit in int32_t:
        // -2147483648 becomes 2147483648 here without overflow.
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        // Digits come out lowest first and are printed in reverse. The body runs at least once, so
        // 0 prints as "0" and not as nothing.
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) Put('-');
        while (count > 0) Put(digits[--count]);
    }
    void EndLine() { Put('\n'); }
    void Flush()
    {
        std::fwrite(buffer_, 1, used_, stdout);
        used_ = 0;
    }

private:
    void Put(char c)
    {
        // Emptying a full buffer before the store keeps used_ a valid index at the write below.
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
    }
    char buffer_[1 << 16];
    size_t used_ = 0;
};

// Accepts an optional minus and decimal digits, nothing else. On failure value is left unchanged.
bool ParseInt32(const char* text, int32_t& value)
{
    if (text == nullptr || *text == '\0') return false;
    const char* digits = (*text == '-') ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;  // no '+', no blanks
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // Three different failures: a number too long even for long long sets errno, "12x" leaves end
    // at the x, and 2147483648 parses but is outside the 32-bit range.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

int Refuse(const char* message, const char* detail = "")
{
    std::fprintf(stderr, "brimblet-trace: %s%s\n", message, detail);
    return 2;
}

// Returns 0 on success, 2 (after a message) for bad arguments, -1 for --help.
int ParseArguments(int argc, char** argv, TraceOptions& options)
{
    struct Flag {
        const char* name;
        int32_t* target;
    };
    // A further integer option needs only a row here and a line in the usage text; the loop below
    // finds it by name.
    const Flag flags[] = {
        {"--seed", &options.seed},
        {"--width", &options.width},
        {"--height", &options.height},
        {"--steps", &options.steps},
        {"--bee-count", &options.settings.BeeCount},
        {"--bee-acceleration", &options.settings.BeeAcceleration},
        {"--bee-velocity", &options.settings.BeeVelocity},
        {"--wasp-acceleration", &options.settings.WaspAcceleration},
        {"--wasp-velocity", &options.settings.WaspVelocity},
    };
    for (int i = 1; i < argc; ++i) {
        // Arguments are taken left to right, so a bad one before --help is refused first, and
        // --help right after --picture is taken as the file name.
        if (std::strcmp(argv[i], "--help") == 0) return -1;
        if (std::strcmp(argv[i], "--picture") == 0) {
            if (i + 1 >= argc) return Refuse("missing value for ", argv[i]);
            options.picture = argv[++i];
            continue;
        }
        const Flag* flag = nullptr;
        for (const Flag& candidate : flags)
            if (std::strcmp(argv[i], candidate.name) == 0) flag = &candidate;
        if (flag == nullptr) return Refuse("unknown argument: ", argv[i]);
        if (i + 1 >= argc) return Refuse("missing value for ", argv[i]);
        if (!ParseInt32(argv[i + 1], *flag->target)) {
            std::fprintf(stderr, "brimblet-trace: %s needs a 32-bit decimal integer, not '%s'\n", argv[i], argv[i + 1]);
            return 2;
        }
        ++i;
    }
    // Range checks wait until every argument is read, so the order of the flags does not matter.
    // Zero steps is valid: the trace then holds just the init records, and the picture stays
    // black.
    if (options.steps < 0) return Refuse("--steps must be 0 or more");
    if (options.settings.BeeCount < 1) return Refuse("--bee-count must be at least 1");
    if (options.settings.WaspAcceleration == 0) return Refuse("--wasp-acceleration must not be 0");
    if (!WaspBoxFits(options.width, options.height))
        return Refuse("--width and --height leave no room for the wasp inside the border");
    return 0;
}

// Advances s as it prints, so the caller's flight ends up in its final state. With n bees it
// writes 1 + n init lines and 1 + n lines per step: 5 bees and 10 steps give 66 lines.
void PrintTrace(FlightState& s, int32_t steps, const FlightParameters& parameters, LineWriter& out)
{
    const int32_t n = s.beeCount;
    out.Text("init wasp");
    out.Number(s.waspX[0]);
    out.Number(s.waspY[0]);
    out.EndLine();
    for (int32_t i = 0; i < n; ++i) {
        out.Text("init bee");
        out.Number(i);
        out.Number(s.beeX[i]);
        out.Number(s.beeY[i]);
        out.Number(s.beeXVelocity[i]);
        out.Number(s.beeYVelocity[i]);
        out.EndLine();
    }
    // Steps count from 1 because the init records already show the state before any step.
    for (int32_t step = 1; step <= steps; ++step) {
        StepFlight(s, parameters);
        out.Text("step");
        out.Number(step);
        out.Text(" wasp");
        for (int g = 0; g < 3; ++g) {
            out.Number(s.waspX[g]);
            out.Number(s.waspY[g]);
        }
        out.Number(s.waspXVelocity);
        out.Number(s.waspYVelocity);
        out.EndLine();
        for (int32_t i = 0; i < n; ++i) {
            const Segment& line = s.segments[i];
            const Segment& old = s.oldSegments[i];
            out.Text("step");
            out.Number(step);
            out.Text(" bee");
            out.Number(i);
            for (int32_t v : {line.x1, line.y1, line.x2, line.y2, old.x1, old.y1, old.x2, old.y2}) out.Number(v);
            out.Number(s.beeXVelocity[i]);
            out.Number(s.beeYVelocity[i]);
            out.EndLine();
        }
    }
}

// The frames drawn one after the other, as a window shows them, and the last one written.
bool WritePicture(FlightState& flight, const TraceOptions& options, const FlightParameters& parameters)
{
    const int32_t w = options.width, h = options.height;
    // The cast makes the product a size_t; 50000 x 50000 is 2500000000, beyond int32_t.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    // The canvas draws into memory that pixels owns, so the vector must not be resized while it is
    // in use.
    const Canvas canvas = {pixels.data(), w, w, h};
    CanvasColours colours;
    FillXrgbColours(colours);
    // Done once, before the loop: frames build on each other, and clearing between them would
    // change the final picture.
    FillCanvas(canvas, colours.black);
    FramePlan plan;
    for (int32_t frame = 0; frame < options.steps; ++frame) {
        PlanFrame(plan, flight, parameters);
        DrawFramePlan(canvas, plan, colours);
    }
    std::FILE* file = std::fopen(options.picture, "wb");
    if (file == nullptr) return false;
    // 255 as the maximum value means one byte per colour sample, which is what the rows below
    // supply.
    std::fprintf(file, "P6\n%ld %ld\n255\n", static_cast<long>(w), static_cast<long>(h));
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
            // Red, green, blue from the high bits down, with the top byte dropped: 0x00123456 is
            // written as 12 34 56 in hex.
            row[x * 3] = static_cast<unsigned char>(p >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(p);
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    // Closing also writes what stdio still holds, so a failure at this point counts as a failed
    // picture.
    return std::fclose(file) == 0;
}

}  // namespace

// Exit status is 0 for success or --help, 1 when the flight cannot be allocated or output fails,
// and 2 for bad arguments.
int main(int argc, char** argv)
{
#ifdef _WIN32
    // Text mode would turn each '\n' into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as on every other target
#endif
    TraceOptions options;
    const int parsed = ParseArguments(argc, argv, options);
    if (parsed == -1) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parsed != 0) return parsed;

    const FlightParameters parameters = FlightParametersOf(options.settings);
    FlightState flight;
    // A negative seed wraps to its unsigned value, so -1 selects 4294967295.
    if (!InitFlightWithSeed(flight, options.width, options.height, parameters, static_cast<uint32_t>(options.seed))) {
        std::fprintf(stderr, "brimblet-trace: cannot allocate %ld bees\n",
                     static_cast<long>(options.settings.BeeCount));
        return 1;
    }
    if (options.picture != nullptr) {
        // The result is kept so that the flight is released on success and failure alike.
        const bool written = WritePicture(flight, options, parameters);
        ReleaseFlight(flight);
        if (!written) std::fprintf(stderr, "brimblet-trace: cannot write %s\n", options.picture);
        return written ? 0 : 1;
    }
    LineWriter out;
    PrintTrace(flight, options.steps, parameters, out);
    // Hands the last lines to stdio before the fflush below, whose result becomes the exit status;
    // left to the destructor, they would arrive after that check.
    out.Flush();
    ReleaseFlight(flight);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
