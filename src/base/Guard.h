#pragma once

#include "base/ErrorHandler.h"

#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <vector>

namespace tolvane {

// Runs the steps of one procedure. A failing step is reported to the central
// handler under the procedure's location text; its answer repeats the step,
// goes on with the next one, or leaves the procedure (every later step is then
// skipped). Some procedures answer a few numbers themselves.
//
// The guard keeps every failure that was answered by going on or by leaving
// (a routine pass such as a duplicate row aside), so that the procedure's
// outcome can tell them: a procedure with one is never simply done.
class Guard {
public:
    struct Answered {
        int number;
        QString description;
        ErrorAction action;
    };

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

    // Runs one step. True only when it ran to its end: a step passed over
    // after a failure did not do its work, and the caller must not count it.
    template <class Step>
    bool did(Step&& step)
    {
        bool ended = false;
        (*this)([&] {
            step();
            ended = true;
        });
        return ended;
    }

    bool left() const { return left_; }
    const std::vector<Answered>& failures() const { return failures_; }
    const QString& location() const { return location_; }

private:
    ErrorAction answer(const Failure& failure)
    {
        const ErrorAction action = treatment(failure);
        if (action != ErrorAction::Repeat && !isRoutinePass(failure.number()))
            failures_.push_back({failure.number(), failure.description(), action});
        return action;
    }

    ErrorAction treatment(const Failure& failure)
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
    std::vector<Answered> failures_;
    bool left_ = false;
};

}  // namespace tolvane
