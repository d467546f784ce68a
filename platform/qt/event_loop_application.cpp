/*
 * Creates and destroys the QCoreApplication here, where its type is complete for the unique_ptr.
 */
#include "platform/qt/event_loop_application.h"

#include <QCoreApplication>

namespace kv::qtp {

EventLoopApplication::EventLoopApplication(int& argc, char** argv)
    : app_(std::make_unique<QCoreApplication>(argc, argv)) {}

EventLoopApplication::~EventLoopApplication() = default;

} // namespace kv::qtp
