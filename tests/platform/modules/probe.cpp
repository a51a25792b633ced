#include "probe.h"

#include <mutex>

namespace zlv::probe {

namespace {
struct State {
    std::mutex mutex;
    std::vector<EntryCall> calls;
    AttachAnswer answer = AttachAnswer::Accept;
    std::string nested = "strings_test.dll";
    HMODULE nestedModule = nullptr;
    Reentry reentry = Reentry::None;
    std::vector<uintptr_t> reentryAnswers;
};
State& state() {
    static State s;
    return s;
}
} // namespace

void recordEntry(const char* module, HINSTANCE instance, DWORD reason) {
    std::lock_guard lock(state().mutex);
    state().calls.push_back(EntryCall{module, instance, reason});
}

std::vector<EntryCall> entryCalls() {
    std::lock_guard lock(state().mutex);
    return state().calls;
}

void setAttachAnswer(AttachAnswer answer) {
    std::lock_guard lock(state().mutex);
    state().answer = answer;
}

AttachAnswer attachAnswer() {
    std::lock_guard lock(state().mutex);
    return state().answer;
}

void setNestedName(const std::string& name) {
    std::lock_guard lock(state().mutex);
    state().nested = name;
}

std::string nestedName() {
    std::lock_guard lock(state().mutex);
    return state().nested;
}

void setNestedHandle(HMODULE module) {
    std::lock_guard lock(state().mutex);
    state().nestedModule = module;
}

HMODULE nestedHandle() {
    std::lock_guard lock(state().mutex);
    return state().nestedModule;
}

void setReentry(Reentry reentry) {
    std::lock_guard lock(state().mutex);
    state().reentry = reentry;
}

Reentry reentry() {
    std::lock_guard lock(state().mutex);
    return state().reentry;
}

void recordReentryAnswer(uintptr_t answer) {
    std::lock_guard lock(state().mutex);
    state().reentryAnswers.push_back(answer);
}

std::vector<uintptr_t> reentryAnswers() {
    std::lock_guard lock(state().mutex);
    return state().reentryAnswers;
}

void reset() {
    std::lock_guard lock(state().mutex);
    state().reentry = Reentry::None;
    state().reentryAnswers.clear();
    state().calls.clear();
    state().answer = AttachAnswer::Accept;
    state().nested = "strings_test.dll";
    state().nestedModule = nullptr;
}

} // namespace zlv::probe
