/*
 * The test writes jobs and failures straight into the public members, and slot() hands the shell
 * functions that read them at the moment of each call. What the shell asks for comes back as
 * records the test can check: dismissed ids, failure reads, and pause, resume and cancel calls.
 * The functions hold the script's own address, so the script must not move and must outlive every
 * use of the slot.
 */
#pragma once
// An engine whose jobs a test writes, for the watch and the popover at an
// exact point of a job's bytes and time.
#include <map>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "core/transfer/engine.h"
#include "ui/transfers/engine.h"
#include "ui/transfers/texts.h"

namespace quibra::ui::testing {

struct ScriptedEngine {
  std::vector<core::transfer::JobSnapshot> jobs;
  std::map<core::transfer::JobId, std::vector<core::transfer::Failure>> failures;
  std::vector<core::transfer::JobId> dismissed;
  size_t failure_reads = 0;
  std::vector<std::pair<std::string, core::transfer::JobId>> calls;

  TransferEngineSlot slot() {
    TransferEngineSlot s;
    s.snapshot_jobs = [this] { return core::transfer::TransferSnapshot{jobs}; };
    s.dismiss_job = [this](core::transfer::JobId id) {
      dismissed.push_back(id);
      // A job that has not ended stays listed, though the request is already recorded.
      std::erase_if(jobs, [&](const core::transfer::JobSnapshot& j) { return j.id == id && !transfers::has_not_ended(j); });
    };
    s.failures_of = [this](core::transfer::JobId id) {
      ++failure_reads;
      return failures[id];
    };
    s.cancel_all_jobs = [] {};
    s.pause_job = [this](core::transfer::JobId id) { calls.emplace_back("pause", id); };
    s.resume_job = [this](core::transfer::JobId id) { calls.emplace_back("resume", id); };
    s.cancel_job = [this](core::transfer::JobId id) { calls.emplace_back("cancel", id); };
    return s;
  }
  // The reference points into the jobs vector: a later add may move the elements, so find the job
  // again with job() afterwards.
  core::transfer::JobSnapshot& add(uint64_t id, std::string label, core::transfer::JobKind kind = core::transfer::JobKind::Copy) {
    core::transfer::JobSnapshot job;
    job.id = core::transfer::JobId{id};
    job.label = std::move(label);
    job.kind = kind;
    job.counted = true;
    jobs.push_back(job);
    return jobs.back();
  }
  core::transfer::JobSnapshot& job(uint64_t id) {
    for (core::transfer::JobSnapshot& j : jobs)
      if (j.id.value == id) return j;
    QUIBRA_INVARIANT(false, "the script lists the job");
    return jobs.front();
  }
};

}  // namespace quibra::ui::testing
