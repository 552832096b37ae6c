/*
 * Puts together the text that --help prints from two fixed blocks and two generated parts. The
 * usage block gets its display names filled in, then come the button names, the commands' own help
 * from their registry, and the limits. The generated parts follow the code by themselves, while
 * the fixed blocks have to be edited by hand when an option, a default or a limit changes.
 */
#include "runner/scenario_help.h"

#include "runner/scenario_commands.h"
#include "sim/parts/buttons.h"
#include "sim/user_input.h"

namespace corvane::runner {

namespace {

// The words in braces are placeholders that sim::WithDisplayNames fills in, so the display list
// and its default are not typed here. Other defaults, such as dds,p1_2 for the signals, are plain
// text and must be kept equal to what the option parser does. The exit statuses must likewise
// match what RunScenarioFront returns. The block has to end with a newline after the D entry,
// because ScenarioHelp adds the BUTTON entry straight after it, with its text starting in the same
// column.
const char kUsageHelp[] =
    "usage: corvane scenario [OPTIONS] FILE...\n"
    "\n"
    "Runs scenario files headless: each from a power-up of the instrument, on a board of its\n"
    "own. Exit status 0 when every expectation held, 1 when one failed, 2 for bad options or a\n"
    "malformed file (nothing runs then).\n"
    "\n"
    "Options:\n"
    "  --engine emu|host        the emulated ARM image (default) or the firmware built for\n"
    "                           this machine               --engine host\n"
    "  --display {displays}  the display build (default {shipped}), by maker or module:\n"
    "                           {display names}   --display philips\n"
    "  --flash factory|erased|FILE\n"
    "                           the Flash/EE array at the start: the factory cells (default),\n"
    "                           an erased chip, or a 62 KB image read from FILE and written\n"
    "                           back at the end             --flash unit.bin\n"
    "  --vcd FILE               a value-change trace of the run (GTKWave, sigrok); with\n"
    "                           several files each gets its own, FILE.<scenario>.vcd, and the\n"
    "                           runner names every trace it wrote   --vcd run.vcd\n"
    "  --vcd-signals LIST       the traces to record, by group or name (default dds,p1_2):\n"
    "                           lcd (lcd_clk lcd_cs lcd_data lcd_rst), dds (dds_sclk dds_mosi\n"
    "                           dds_fsync), p1_2, or all    --vcd-signals lcd,dds,p1_2\n"
    "  --vcd-from T, --vcd-to T record only from T and up to T of virtual time\n"
    "                                                       --vcd-from 6s --vcd-to 6.5s\n"
    "  --junit FILE             a JUnit XML report, one test case per scenario file\n"
    "                                                       --junit results.xml\n"
    "  --gdb PORT               a GDB server for the emulated image on 127.0.0.1:PORT (0 picks\n"
    "                           a free one and says which); each power-up is a session of\n"
    "                           its own                     --gdb 3333\n"
    "  --gdb-wait               hold each power-up at the reset vector until GDB attaches\n"
    "  --snapshot FILE          start from a snapshot of the bench instead of a power-up (one\n"
    "                           FILE's scenario; the commands' times count from it)\n"
    "                                                       --snapshot booted.snap\n"
    "  --save-snapshot FILE     write a snapshot of the bench when the file's run ends\n"
    "                                                       --save-snapshot booted.snap\n"
    "  --timeout D              stop when the whole run has taken D of wall time (default:\n"
    "                           no limit): the run stops on the line it has reached, says\n"
    "                           which, and fails; files not yet started are not run\n"
    "                                                       --timeout 600s\n"
    "  --help                   this text\n"
    "\n"
    "The language: one command a line; '#' starts a comment; words are separated by blanks;\n"
    "texts stand in double quotes (\\\" and \\\\ for a quote and a backslash).\n"
    "  D        a duration of virtual time: 250us, 20ms, 1.5s\n";

// These numbers are copies typed by hand, not read from the code that enforces them, so a changed
// limit needs a change here too. The leading newline sets the block apart from the commands' help.
// As an example of the pattern cost, a full row of 16 characters against 4096 steps takes at most
// 16 x 4096 = 65536 steps a check. A press of 2s is held for at most 12 s.
const char kLimitsHelp[] =
    "\n"
    "Limits (a file or line beyond one is refused with one line, exit 2, before anything runs):\n"
    "  a scenario file          4 MB; a UTF-8 byte-order mark at its start is skipped\n"
    "  a duration               1000000 s of virtual time\n"
    "  a /pattern/              256 characters, 16 groups inside groups, counts {n,m} up to 16\n"
    "                           (a row holds 16 characters), 4096 steps once the counts are\n"
    "                           written out; no back-references or lookaround. A check costs\n"
    "                           at most the row's length times those steps, and a wait until\n"
    "                           matches a row again only when its text has changed\n"
    "And while it runs:\n"
    "  press                    held at most 10 s beyond D while the firmware does not read\n"
    "                           the buttons\n"
    "  a run's wall time        --timeout D (no limit without it)\n"
    "  a message                quotes a word up to 40 characters, control bytes as \\xNN\n";

}  // namespace

// The BUTTON line takes its names from sim::ButtonNameList, which also supplies the error message
// in LineParser::ButtonWord, so the help and the refusal name the same buttons.
std::string ScenarioHelp() {
  // Only the usage block goes through WithDisplayNames; the {n,m} in the limits is literal text
  // and is added untouched.
  return sim::WithDisplayNames(kUsageHelp) +
         ("  BUTTON   " + sim::ButtonNameList(" or ") + "\n\n") + CommandsHelp() + kLimitsHelp;
}

}  // namespace corvane::runner
