/*
 * Checks that cancel and pause requests take hold only while their job id is registered. It drives
 * a RecoverControl directly, without a job behind it.
 */
#include "tasks/recover_control.h"

#include <gtest/gtest.h>

namespace quillmar::tasks {
namespace {

TEST(RecoverControl, RequestsForUnregisteredIdsChangeNothing)
{
    RecoverControl control;
    for (const char* id : { "never-started", "" }) {
        control.cancel_recover_flag(id);
        control.set_recover_paused(id, true);
        EXPECT_FALSE(control.is_recover_cancelled(id));
        EXPECT_FALSE(control.is_recover_paused(id));
    }
    control.register_recover_job("finished");
    control.unregister_recover_job("finished");
    // Unregistering an id twice must be harmless, and the cancel that follows must not bring the
    // id back.
    control.unregister_recover_job("finished");
    control.cancel_recover_flag("finished");
    EXPECT_FALSE(control.is_recover_cancelled("finished"));
}

TEST(RecoverControl, FlagsFollowTheirRequestsAndARegistrationStartsFresh)
{
    RecoverControl control;
    control.register_recover_job("job");
    control.set_recover_paused("job", false);
    EXPECT_FALSE(control.is_recover_paused("job"));
    control.set_recover_paused("job", true);
    // A repeated request sets the same state again; a toggle would end up not paused here.
    control.set_recover_paused("job", true);
    EXPECT_TRUE(control.is_recover_paused("job"));
    control.cancel_recover_flag("job");
    EXPECT_TRUE(control.is_recover_cancelled("job"));
    EXPECT_TRUE(control.is_recover_paused("job"));

    // No unregister comes first: registering alone drops both flags.
    control.register_recover_job("job");
    EXPECT_FALSE(control.is_recover_cancelled("job"));
    EXPECT_FALSE(control.is_recover_paused("job"));
}

} // namespace
} // namespace quillmar::tasks
