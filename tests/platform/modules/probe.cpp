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

void reset() {
    std::lock_guard lock(state().mutex);
    state().calls.clear();
    state().answer = AttachAnswer::Accept;
    state().nested = "strings_test.dll";
    state().nestedModule = nullptr;
}

} // namespace zlv::probe
