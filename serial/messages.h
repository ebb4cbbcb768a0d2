// Every fixed Russian text the serial side and the window write to the event log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/port.h"

namespace nec::serial::text {

inline constexpr std::string_view kPortFree = "Порт свободен:";
inline constexpr std::string_view kPortMissing = "Попытка открыть несуществующий COM-порт";
inline constexpr std::string_view kPortBusy = "Порт занят другой программой";
inline constexpr std::string_view kPortSharing = "Занят другим процессом:";
inline constexpr std::string_view kRegistryError = "Ошибка обращения к системному реестру";
inline constexpr std::string_view kStarted = "Запущен порт: ";
inline constexpr std::string_view kStopped = "Остановлен:";
inline constexpr std::string_view kFreeCount = " порта свободно.";
inline constexpr std::string_view kSignalLost = "Сигнал порта потерян:";
inline constexpr std::string_view kCounterUnusable =
    "Высокоточный счётчик времени недоступен, захват не запущен";
inline constexpr std::string_view kEventsLost =
    "Окно не успевало за захватом, потеряно сообщений: ";
// Kernel IR receivers (Linux).
inline constexpr std::string_view kKeyCodesOnly =
    "Приёмник выдаёт только коды клавиш, без длительностей:";
inline constexpr std::string_view kNotAReceiver = "ИК-устройство только передаёт, приёма нет:";
inline constexpr std::string_view kReceiverOverflow =
    "Переполнение буфера приёмника, часть сигнала потеряна:";

// The line Start writes after "Запущен порт: " when the port's driver never reports CTS
// changes; empty otherwise.
std::string StartNoticeLine(const OpenResult& result, const std::string& name);
// The line Start writes when its open fails; empty when that failure has no line.
std::string StartOpenErrorLine(const OpenResult& result, const std::string& name);
// The line a probe of the port scan writes when its open fails; empty when none.
std::string ProbeErrorLine(const OpenResult& result, const std::string& name);

}  // namespace nec::serial::text
