#pragma once

#include "base/ErrorHandler.h"

#include <QString>
#include <exception>
#include <functional>
#include <map>

namespace tolvane {

// Runs the steps of one procedure. A failing step is reported to the central
// handler under the procedure's location text; its answer repeats the step,
// goes on with the next one, or leaves the procedure (every later step is then
// skipped). Some procedures answer a few numbers themselves.
class Guard {
public:
    Guard(ErrorHandler& handler, QString location) : handler_(handler), location_(std::move(location)) {}

    // A number this procedure answers itself; `onFailure` runs before the answer takes effect.
    Guard& treat(int number, ErrorAction action, std::function<void()> onFailure = {})
    {
        own_[number] = {action, std::move(onFailure)};
        return *this;
    }

    // Runs one step. Returns false when the procedure has to be left.
    template <class Step>
    bool operator()(Step&& step)
    {
        while (!left_) {
            ErrorAction action;
            try {
                step();
                return true;
            } catch (const Failure& failure) {
                action = answer(failure);
            } catch (const std::exception& unexpected) {
                action = answer(Failure(Err::General, QString::fromUtf8(unexpected.what())));
            }
            if (action == ErrorAction::Next)
                return true;
            left_ = action == ErrorAction::Leave;
        }
        return false;
    }

    bool left() const { return left_; }
    const QString& location() const { return location_; }

private:
    ErrorAction answer(const Failure& failure)
    {
        const auto own = own_.find(failure.number());
        if (own == own_.end())
            return handler_.HandleError(location_, failure);
        handler_.ErrorLocation = location_;
        if (own->second.onFailure)
            own->second.onFailure();
        return handler_.LastAction = own->second.action;
    }

    struct OwnTreatment {
        ErrorAction action;
        std::function<void()> onFailure;
    };

    ErrorHandler& handler_;
    QString location_;
    std::map<int, OwnTreatment> own_;
    bool left_ = false;
};

}  // namespace tolvane
