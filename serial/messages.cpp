#include "serial/messages.h"

namespace nec::serial::text {
namespace {

// Linux only: the open was refused for lack of rights. Say which port and what usually helps.
std::string PermissionLine(const OpenResult& result, const std::string& name) {
    std::string line = "Нет прав на открытие порта ";
    line += name;
    line += ": добавьте пользователя в группу ";
    line += result.detail.empty() ? std::string("dialout") : result.detail;
    line += " и войдите в систему заново";
    return line;
}

}  // namespace

std::string StartNoticeLine(const OpenResult& result, const std::string& name) {
    if (result.silentDriver.empty()) {
        return {};
    }
    return "Драйвер " + result.silentDriver +
           " не сообщает об изменениях CTS, сигнал не будет виден:" + name;
}

std::string StartOpenErrorLine(const OpenResult& result, const std::string& name) {
    switch (result.error) {
        case OpenError::NotFound:
            return std::string(kPortMissing);
        case OpenError::Busy:
            return std::string(kPortBusy);
        case OpenError::PermissionDenied:
            return PermissionLine(result, name);
        case OpenError::KeyCodesOnly:
            return std::string(kKeyCodesOnly) + name;
        case OpenError::NotAReceiver:
            return std::string(kNotAReceiver) + name;
        default:
            return {};
    }
}

std::string ProbeErrorLine(const OpenResult& result, const std::string& name) {
    switch (result.error) {
        case OpenError::NotFound:
            return std::string(kPortMissing) + ":" + name;
        case OpenError::Busy:
            return std::string(kPortBusy) + ":" + name;
        case OpenError::SharingViolation:
            return std::string(kPortSharing) + name;
        case OpenError::PermissionDenied:
            return PermissionLine(result, name);
        case OpenError::KeyCodesOnly:
            return std::string(kKeyCodesOnly) + name;
        case OpenError::NotAReceiver:
            return std::string(kNotAReceiver) + name;
        default:
            return {};
    }
}

}  // namespace nec::serial::text
