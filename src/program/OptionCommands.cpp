#include "program/OptionCommands.h"

#include "program/Program.h"

namespace tolvane {

bool toggleOptionCommand(Program& program, Options::Option option, const std::function<void(bool)>& busy)
{
    const bool wasOn = program.options.isChecked(option);
    program.settings.toggleOption(program.errors, program.options, option);
    const bool on = program.options.isChecked(option);
    if (on && !wasOn) {
        if (option == Options::CompareBin) {
            program.cleanup.FlushExtraHeaders();
        } else if (option == Options::MultiSense) {
            if (busy)
                busy(true);
            program.cleanup.SkipPartialPosts();
            if (busy)
                busy(false);
        }
    }
    return on;
}

}  // namespace tolvane
