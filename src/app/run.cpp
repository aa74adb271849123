/*
 * Assembles the application from its configuration and runs it. run registers the hooks with the
 * builder, lets build_app_context fill the context on a short-lived thread, and passes that
 * context on only after the thread has ended. The exit code is 1 when the thread does not start,
 * 101 when no context came out, and otherwise what builder.run returns.
 */
#include <QThread>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "app/app.h"
#include "config/app_config.h"
#include "config/capabilities.h"

namespace norvika {

shell::AppContext build_app_context(shell::EmbeddedAssets assets) {
    const auto& identity = config::identity();
    const auto& window = config::main_window();
    const auto& icon = config::default_window_icon();
    const auto& capability = config::default_capability();

    shell::AppContext context;
    context.product_name = std::string(identity.product_name);
    context.version = std::string(identity.version);
    context.identifier = std::string(identity.identifier);
    context.windows.push_back(shell::WindowConfig{
        .label = std::string(window.label),
        .start_address = std::string(window.start_address),
        .title = std::string(window.title),
        .width = window.width,
        .height = window.height,
        .min_width = window.min_width,
        .min_height = window.min_height,
        .visible = window.visible,
        .resizable = window.resizable,
    });
    context.default_window_icon = shell::RgbaImage{icon.width, icon.height, icon.rgba};
    context.assets = std::move(assets);

    std::vector<std::string> commands;
    commands.reserve(capability.allowed.size());
    for (const auto& allowed : capability.allowed) {
        // Component "a" with command "b" becomes the entry "a:b".
        commands.push_back(std::string(allowed.component) + ":" + std::string(allowed.command));
    }
    std::vector<std::string> patterns(capability.windows.begin(), capability.windows.end());
    context.capabilities =
        shell::CapabilitySet(std::move(commands), std::move(patterns), capability.local_pages_only);
    return context;
}

int run(int argc, char** argv, shell::CommandHandler commands) {
    shell::AppBuilder builder;
    builder.with_url_opener()
        .with_notifications()
        .setup(setup)
        .on_window_event(on_window_event)
        .command_handler(std::move(commands));

    // The context is built on a thread of its own with a large stack, off the main thread.
    std::optional<shell::AppContext> context;
    // Written on the worker and read here only after wait(), which puts the two in order without a
    // lock.
    bool failed = false;
    QThread* thread = QThread::create([&] {
        try {
            context.emplace(build_app_context(page_assets()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the application context failed while it was being built: %s\n",
                         e.what());
            failed = true;
        }
    });
    // Takes effect only when set before start().
    thread->setStackSize(8 * 1024 * 1024);
    thread->start();
    // QThread::start returns nothing, so a thread that neither runs nor has finished is taken as
    // not started; isFinished covers a build that ended before this test.
    if (!thread->isRunning() && !thread->isFinished()) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        delete thread;
        return 1;
    }
    thread->wait();
    // A QThread must not be deleted while it runs, so this has to follow wait().
    delete thread;
    if (failed || !context) return 101;

    return builder.run(std::move(*context), argc, argv);
}

}  // namespace norvika
