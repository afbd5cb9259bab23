// brimblet-trace: replays a flight deterministically from a seed and prints every
// position and velocity, one record per line, for debugging and golden comparisons.
// The same arguments print the same bytes on every target.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "flight/flight_model.h"
#include "settings/settings.h"

namespace {

const char kUsage[] =
    "usage: brimblet-trace [--seed S] [--width W] [--height H] [--steps K] [--bee-count N]\n"
    "                      [--bee-acceleration B] [--bee-velocity W] [--wasp-acceleration A]\n"
    "                      [--wasp-velocity V]\n"
    "Replays a flight from seed S on a W x H client area for K steps and prints:\n"
    "  init wasp <x> <y>\n"
    "  init bee <i> <x> <y> <vx> <vy>\n"
    "  step <s> wasp <x0> <y0> <x1> <y1> <x2> <y2> <vx> <vy>\n"
    "  step <s> bee <i> <x1> <y1> <x2> <y2> <ox1> <oy1> <ox2> <oy2> <vx> <vy>\n"
    "Defaults: seed 1, 1024 x 768, 10 steps, and the saver's default settings.\n";

struct TraceOptions {
    int32_t seed = 1;
    int32_t width = 1024;
    int32_t height = 768;
    int32_t steps = 10;
    SaverSettings settings = DefaultSettings();
};

// Output through one large buffer: a big trace is hundreds of thousands of lines.
class LineWriter {
public:
    ~LineWriter() { Flush(); }
    void Text(const char* text)
    {
        while (*text != '\0') Put(*text++);
    }
    void Number(int32_t value)
    {
        Put(' ');
        char digits[12];
        int count = 0;
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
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
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
    }
    char buffer_[1 << 16];
    size_t used_ = 0;
};

bool ParseInt32(const char* text, int32_t& value)
{
    if (text == nullptr || *text == '\0') return false;
    const char* digits = (*text == '-') ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;  // no '+', no blanks
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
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
        if (std::strcmp(argv[i], "--help") == 0) return -1;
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
    if (options.steps < 0) return Refuse("--steps must be 0 or more");
    if (options.settings.BeeCount < 1) return Refuse("--bee-count must be at least 1");
    if (options.settings.WaspAcceleration == 0) return Refuse("--wasp-acceleration must not be 0");
    if (!WaspBoxFits(options.width, options.height))
        return Refuse("--width and --height leave no room for the wasp inside the border");
    return 0;
}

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

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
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
    if (!InitFlightWithSeed(flight, options.width, options.height, parameters, static_cast<uint32_t>(options.seed))) {
        std::fprintf(stderr, "brimblet-trace: cannot allocate %ld bees\n", static_cast<long>(options.settings.BeeCount));
        return 1;
    }
    LineWriter out;
    PrintTrace(flight, options.steps, parameters, out);
    out.Flush();
    ReleaseFlight(flight);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
