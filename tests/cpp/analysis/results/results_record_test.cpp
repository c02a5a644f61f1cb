// Building one results record from the solved vectors, and storing records
// under unique names.
#include "analysis/results/results_record.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "analysis/assembly/document_layout.h"
#include "support/builders.h"

namespace keld::results {
namespace results_record_test {

using test::document;
using test::member;
using test::node;

// LogCapture registers its logger under this name and drops it again. The warnings reach the sink
// only while result storage logs under exactly the same name.
constexpr const char* kTarget = "keld_calculations::models::keld::keld";

// Captures what result storage logs while it lives.
class LogCapture {
 public:
  // The ring holds 16 messages and then overwrites the oldest, so a test that logs more would lose
  // its first lines. spdlog refuses to register a name twice, so two captures must not live at the
  // same time.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    // Level and text only: without a time stamp the lines can be compared as whole strings.
    sink_->set_pattern("%l|%v");
    spdlog::register_logger(std::make_shared<spdlog::logger>(kTarget, sink_));
  }
  // Frees the name in spdlog's global registry, without which the next test's capture could not
  // register.
  ~LogCapture() { spdlog::drop(kTarget); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Each record as "level|text", without the line end.
  [[nodiscard]] std::vector<std::string> lines() const {
    // The formatter ends each message with the platform's line end, one or two characters, so the
    // loop below strips until neither is left.
    std::vector<std::string> out = sink_->last_formatted();
    for (std::string& line : out) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Sets only what storage looks at in these tests: the name, and the kind that selects load cases
// or combinations. The id inside the kind later tells apart records that were stored under the
// same name.
Results record(const std::string& name, ResultType kind) {
  Results r;
  r.name = name;
  r.result_type = kind;
  return r;
}

// Three load cases named "LC" get ids 1, 2 and 3. The first keeps its name, and the others become
// "LC (2)" and "LC (3)", so the number in the name matches the id checked below.
TEST(ResultsStorage, SameNamesAreNumbered) {
  const LogCapture log;
  KELD doc;
  ASSERT_FALSE(doc.results.has_value());
  for (int i = 0; i < 3; ++i) {
    // The document has no bundle on the first pass, so storing has to create one. The returned
    // reference is read before the next store.
    Results& stored = store_results(doc, record("LC", ResultType::load_case(static_cast<std::uint32_t>(i + 1))));
    EXPECT_EQ(stored.result_type.id, static_cast<std::uint32_t>(i + 1));
  }
  // Combinations are kept in their own map, so "LC" is still free there and is not renamed.
  const Results& combo = store_results(doc, record("LC", ResultType::load_combination(1)));
  EXPECT_EQ(combo.name, "LC");

  ASSERT_TRUE(doc.results.has_value());
  EXPECT_EQ(doc.results->engine_version, "");  // the empty bundle
  const auto& cases = doc.results->loadcases;
  ASSERT_EQ(cases.size(), 3U);
  EXPECT_EQ(cases.at("LC").result_type.id, 1U);
  EXPECT_EQ(cases.at("LC (2)").result_type.id, 2U);
  EXPECT_EQ(cases.at("LC (3)").result_type.id, 3U);
  // A rename has to reach both the map key and the record's own name, or a lookup by name would
  // miss the entry.
  for (const auto& [key, r] : cases) EXPECT_EQ(r.name, key);
  EXPECT_EQ(doc.results->loadcombinations.size(), 1U);
  // Exactly two lines: neither the first "LC" nor the combination of that name may log a warning.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning|Duplicate load case name 'LC', renamed to 'LC (2)'",
                                                   "warning|Duplicate load case name 'LC', renamed to 'LC (3)'"}));
}

TEST(ResultsStorage, FirstFreeCounterIsTaken) {
  const LogCapture log;
  ResultsBundle bundle;
  store_results(bundle, record("A", ResultType::load_combination(1)));
  // "A (2)" is stored here as a name of its own. The next "A" then finds both "A" and "A (2)"
  // taken and moves on to 3, which a counter based on the number of earlier "A" records would
  // miss.
  store_results(bundle, record("A (2)", ResultType::load_combination(2)));
  const Results& third = store_results(bundle, record("A", ResultType::load_combination(3)));
  EXPECT_EQ(third.name, "A (3)");
  EXPECT_EQ(bundle.loadcombinations.at("A (3)").result_type.id, 3U);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"warning|Duplicate load combination name 'A', renamed to 'A (3)'"}));
  // A free name comes back as it is, with no number added.
  EXPECT_EQ(unique_result_name(bundle.loadcombinations, "B"), "B");
}

// Removal touches only the named entry of the named kind; a missing entry or
// bundle is no error.
TEST(ResultsStorage, RemovingAStoredResult) {
  KELD doc;
  // The last argument selects the map: false for load cases, true for combinations. Removing from
  // a document without results must not create an empty bundle.
  remove_stored_result(doc, "LC", false);
  EXPECT_FALSE(doc.results.has_value());
  store_results(doc, record("LC", ResultType::load_case(1)));
  store_results(doc, record("LC", ResultType::load_combination(1)));
  store_results(doc, record("Other", ResultType::load_case(2)));
  // "LC" now exists in both maps, so this shows that the flag decides which one loses it.
  remove_stored_result(doc, "LC", false);
  remove_stored_result(doc, "Missing", true);
  ASSERT_EQ(doc.results->loadcases.size(), 1U);
  EXPECT_TRUE(doc.results->loadcases.contains("Other"));
  EXPECT_TRUE(doc.results->loadcombinations.contains("LC"));
  remove_stored_result(doc, "LC", true);
  EXPECT_TRUE(doc.results->loadcombinations.empty());
}

// Node 3 takes rows 14..20; a node used by no member has no displacement
// but its reaction; the counts describe the model.
TEST(ResultsRecord, FieldsOfOneRecord) {
  KELD doc = document({node(1), node(2, 2.0), node(3, 1.0), node(4, 0.0, 0.0, 1.0)},
                      {member(1, 1, 3), member(2, 3, 2, MemberType::Rigid)});
  NodalSupport s;
  s.id = 9;
  doc.model.nodal_supports = {s};
  // Ids start at 1 and the nodes lie in id order, hence the index id - 1. Node 3 stays without a
  // support, so three reactions are expected for four nodes.
  for (const std::uint32_t id : {1, 2, 4}) doc.model.nodes[id - 1].nodal_support = 9;
  // Four nodes with 7 DOFs each give 28 rows, and each entry equals its row number, so a wrong
  // offset shows up in the value itself. Node 4 starts at row 21, which makes its reaction fx -21.
  const Eigen::VectorXd u = Eigen::VectorXd::LinSpaced(28, 0.0, 27.0);
  const Eigen::VectorXd r = -u;
  MemberResultMap members;
  members[1].set_start_node_forces_block(NodeForces{1, 2, 3, 4, 5, 6, 7});

  const ResultType dead = ResultType::load_case(4);
  const auto built = assemble_results_record(doc, "Dead", dead, dead, u, r, members);
  ASSERT_TRUE(built.has_value()) << built.error();
  const Results& rec = *built;
  EXPECT_EQ(rec.name, "Dead");
  EXPECT_EQ(rec.result_type, ResultType::load_case(4));
  ASSERT_EQ(rec.displacement_nodes.size(), 3U);
  EXPECT_FALSE(rec.displacement_nodes.contains(4));
  EXPECT_EQ(rec.displacement_nodes.at(3), (NodeDisplacement{14, 15, 16, 17, 18, 19, 20}));
  ASSERT_EQ(rec.reaction_nodes.size(), 3U);
  EXPECT_EQ(rec.reaction_nodes.at(4).nodal_forces.fx, -21.0);
  EXPECT_EQ(rec.member_results, members);
  EXPECT_TRUE(rec.plate_results.empty());
  EXPECT_EQ(rec.summary, (ResultsSummary{3, 1, 2, 0}));
  EXPECT_EQ(rec.errors_and_warnings, ErrorsAndWarnings{});
  EXPECT_EQ(rec.solver_diagnostics, SolverDiagnostics{});
  // Assembling leaves the diagnostics at their defaults, so converged is false even though the
  // record was built successfully.
  EXPECT_FALSE(rec.solver_diagnostics.converged);
  EXPECT_TRUE(rec.released_dof_values.empty());
  EXPECT_EQ(rec.released_dof_fingerprint, assembly::cached_layout(doc)->fingerprint());

  // Plate elements: an error of their recovery passes unchanged.
  PlateElement plate;
  // No material is set, and the error below reports the id as 0, which the document does not
  // define.
  plate.id = 1;
  plate.node_ids = {1, 2, 3};
  doc.model.plate_elements = {plate};
  const auto with_plates = assemble_results_record(doc, "Dead", dead, dead, u, r, members);
  ASSERT_FALSE(with_plates.has_value());
  EXPECT_EQ(with_plates.error(), "Plate 1 references unknown material 0");
}

// The vector the contact update judges: what a record built from u reports,
// rebuilt without the record. Node 4, which no member references, reads
// zero; warping only when asked for.
TEST(ResultsRecord, ReportedDisplacementsAreThoseOfTheRecord) {
  const KELD doc =
      document({node(1), node(2, 2.0), node(3, 1.0), node(4, 0.0, 0.0, 1.0)}, {member(1, 1, 3), member(2, 3, 2)});
  // Starts at 1 so that no entry of u is zero: a zero in the reported vector can then only have
  // been put there.
  const Eigen::VectorXd u = Eigen::VectorXd::LinSpaced(28, 1.0, 28.0);
  const auto rec = assemble_results_record(doc, "Dead", ResultType::load_case(1), ResultType::load_case(1), u,
                                           Eigen::VectorXd::Zero(28), {});
  ASSERT_TRUE(rec.has_value()) << rec.error();
  for (const bool warping : {false, true}) {
    const Eigen::VectorXd reported = reported_displacement_vector(doc, u, warping);
    EXPECT_EQ(reported, pack_displacement_vector(doc, *rec, warping));
    EXPECT_EQ(reported.segment(21, 7), Eigen::VectorXd::Zero(7));
    // Row 6 is the warping of node 1, where u holds 7. Row 14, the first of node 3, holds 15 in
    // both passes.
    EXPECT_EQ(reported[6], warping ? 7.0 : 0.0);
    EXPECT_EQ(reported[14], 15.0);
  }
}

TEST(ResultsRecord, NonFiniteSolutionsAndShortVectors) {
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  EXPECT_TRUE(check_finite_solution("x", u).has_value());
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // One bad entry in the middle of the vector is enough, and NaN and infinity give the same
    // message.
    u[9] = bad;
    const auto failed = check_finite_solution("Wind 1", u);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
              "non_finite_solution: displacement vector for 'Wind 1' contains NaN/Inf \u2014 the system is singular "
              "or numerically degenerate");
  }

  // A member naming a node whose rows lie outside u: refused, not read.
  KELD doc = document({node(1), node(2, 1.0)}, {member(1, 1, 2)});
  EXPECT_EQ(extract_displacements(doc, Eigen::VectorXd::Zero(14)).size(), 2U);
  // One row short: only the last DOF of node 2, row 13, is missing, and the whole call still
  // throws.
  EXPECT_THROW((void)extract_displacements(doc, Eigen::VectorXd::Zero(13)), std::out_of_range);
  // Id 0 lies below the first node id, so it has no rows even in a vector of full length.
  doc.model.members[0].start_node_id = 0;
  EXPECT_THROW((void)extract_displacements(doc, Eigen::VectorXd::Zero(14)), std::out_of_range);
}

}  // namespace results_record_test
}  // namespace keld::results
