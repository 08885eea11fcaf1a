/*
 * Tests what the angle-table, in-plane-scan and Klems readers share: blank input, recognising a
 * format by content, opening a file behind the ScatterSource interface, and evaluation from
 * several threads. Functions that take a path get small files written to a temporary directory,
 * while the Parse functions get their text directly. Where the wording of an error matters, the
 * call sits in a try block followed by ADD_FAILURE, so a call that wrongly succeeds is reported
 * too.
 */
#include "authoring/sources/source_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "authoring/sources/angle_table_source.h"
#include "authoring/sources/inplane_scan_source.h"
#include "authoring/sources/klems_source.h"
#include "authoring/sources/tests/source_fixtures.h"

namespace tabscatter::authoring {
namespace {

// One incidence along the normal with four scatter directions: the normal itself and three at 10
// degrees, 120 degrees apart in azimuth. The values are all 1, so a weighted mean of them is 1
// wherever it is taken.
const char* const kAngleTable =
    "theta_i,phi_i,theta_s,phi_s,bsdf\n0,0,0,0,1\n0,0,10,0,1\n0,0,10,120,1\n0,0,10,240,1\n";

// Blank files (no bytes, a byte order mark, blank lines) are empty to every reader, and to the
// format detection, which names no format for them.
TEST(SourceFiles, BlankFilesAreEmptyToEveryReader) {
  const testing::TempDir dir;
  const std::string blanks[] = {"", "\xEF\xBB\xBF", " \n\t\r\n\n", "\xEF\xBB\xBF\n  \n"};
  int index = 0;
  for (const std::string& blank : blanks) {
    // The running index gives each blank its own path, and the expected message starts with that
    // path.
    const std::string path = testing::WriteTextFile(dir, "blank" + std::to_string(index++), blank);
    EXPECT_TRUE(IsBlankText(blank));
    EXPECT_TRUE(IsBlankFile(path));
    const std::string expected = path + ": the file is empty";
    // The lambdas hold path by reference, so they have to run within this pass of the loop.
    const std::vector<std::pair<const char*, std::function<void()>>> readers = {
        {"detection", [&] { (void)DetectSourceFormat(path); }},
        {"angles", [&] { AngleTableSource::Read(path, false); }},
        {"klems", [&] { KlemsSource::Read(path, "front", ""); }},
    };
    for (const auto& [name, read] : readers) {
      try {
        read();
        ADD_FAILURE() << name << " accepted a blank file";
      } catch (const SourceError& error) {
        EXPECT_EQ(std::string(error.what()), expected) << name;
      }
    }
  }
  // One byte of content anywhere, however far in, is not blank; nor is a byte order mark later on.
  for (const std::string& text : {std::string(100000, ' ') + "x", std::string("\n\xEF\xBB\xBF"),
                                  std::string(70000, '\n') + "\xEF\xBB\xBF"}) {
    // These texts have to be looked at to the end: a check of just the first 64 KiB would take the
    // ones with 70000 newlines or 100000 spaces for blank. In the second, the byte order mark
    // follows a newline, so it counts as content.
    EXPECT_FALSE(IsBlankText(text));
    EXPECT_FALSE(IsBlankFile(testing::WriteTextFile(dir, "content", text)));
  }
  // A file that cannot be opened is not reported as blank; otherwise a wrong path would read as
  // "the file is empty" instead of "cannot open file".
  EXPECT_FALSE(IsBlankFile((dir.path() / "missing").string()));
}

// Every reader's Parse says the same of a blank text as of a blank file (the scan reader goes on to
// say what its header must be).
TEST(SourceFiles, EveryParseReportsABlankTextAsEmpty) {
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> parses = {
      {"angles", [](const std::string& text) { AngleTableSource::Parse(text, "b.txt", false); }},
      {"inplane", [](const std::string& text) { InplaneScanSource::Parse(text, "b.txt"); }},
      {"klems", [](const std::string& text) { KlemsSource::Parse(text, "b.txt", "front", ""); }},
  };
  for (const std::string blank : {"", "\xEF\xBB\xBF", " \n\t\r\n\n", "\xEF\xBB\xBF\n  \n"}) {
    for (const auto& [format, parse] : parses) {
      try {
        parse(blank);
        ADD_FAILURE() << format << " accepted a blank text";
      } catch (const SourceError& error) {
        // rfind with position 0 tests for a prefix, which leaves room for the header advice the
        // scan reader adds.
        EXPECT_EQ(std::string(error.what()).rfind("b.txt: the file is empty", 0), 0u)
            << format << ": " << error.what();
      }
    }
  }
}

// The CSV readers check each line as it comes: of two faults, the earlier line's is reported,
// whatever kind each is.
TEST(SourceFiles, CsvReadersReportTheFirstFaultInTheFile) {
  const std::string angles = "theta_i,phi_i,theta_s,phi_s,bsdf\n0,0,0,0,1\n";
  const std::string scan = "theta_i,theta_s,bsdf\n0,-10,1\n";
  struct Case {
    bool inplane;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {false, angles + "0,0,95,0,1\n0,0,x,0,1\n",
       "f.csv: line 3: theta_s 95 lies outside 0..90 degrees"},
      {false, angles + "0,0,10,0\n0,0,95,0,1\n",
       "f.csv: line 3: bsdf is missing (4 fields, expected 5)"},
      {true, scan + "0,-10,2\n0,x,1\n", "f.csv: line 3: theta_s=-10 is given twice"},
      {true, scan + "0,10,-1\n0,10,1\n", "f.csv: line 3: bsdf -1 is negative"},
      {true, scan + "0,10,1\n5,0,1\n0,20,1\n5,x,1\n", "f.csv: line 5: theta_i=0 again"},
  };
  for (const Case& c : cases) {
    try {
      if (c.inplane) {
        InplaneScanSource::Parse(c.text, "f.csv");
      } else {
        AngleTableSource::Parse(c.text, "f.csv", false);
      }
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const SourceError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
}

TEST(SourceFiles, DetectsTheFormatByContent) {
  const testing::TempDir dir;
  struct Case {
    const char* name;  // extensions deliberately say nothing
    // A std::string, not a char pointer, because the NumPy opening contains a zero byte: the
    // explicit length of 8 keeps it, where a conversion from a plain literal would stop before it.
    std::string content;
    SourceFormat format;
  };
  // Detection must see past a leading byte order mark, blank space around field names, Windows
  // line ends and a missing XML declaration. The last column may be named bsdf or dsf without
  // changing the result.
  const std::vector<Case> cases = {
      {"a.dat", std::string("\x93NUMPY\x01\x00", 8) + "{'descr': '<f8'}", SourceFormat::kGrid},
      {"b.dat", "grid_index,row,col,density\n101,0,0,1\n", SourceFormat::kGrid},
      {"c.dat", kAngleTable, SourceFormat::kAngles},
      {"d.dat", "\xEF\xBB\xBFtheta_i,phi_i,theta_s,phi_s,dsf\r\n", SourceFormat::kAngles},
      {"e.dat", "<?xml version=\"1.0\"?>\n<WindowElement/>", SourceFormat::kKlems},
      {"f.dat", "\xEF\xBB\xBF\n  <WindowElement xmlns=\"http://windows.lbl.gov\">",
       SourceFormat::kKlems},
      {"g.dat", "theta_i,theta_s,bsdf\n0,-10,1\n0,10,1\n", SourceFormat::kInplane},
      {"h.dat", "\xEF\xBB\xBF theta_i , theta_s ,dsf\r\n", SourceFormat::kInplane},
      // Only the second field tells a scan from an angle table.
      {"i.dat", "theta_i,phi_i,theta_s,bsdf\n", SourceFormat::kAngles},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectSourceFormat(testing::WriteTextFile(dir, c.name, c.content)), c.format)
        << c.name;
  }
  const std::string junk = testing::WriteTextFile(dir, "junk.dat", "x,y,z\n1,2,3\n");
  try {
    (void)DetectSourceFormat(junk);
    ADD_FAILURE() << "junk accepted";
  } catch (const SourceError& error) {
    EXPECT_EQ(std::string(error.what()), junk +
                                             ": unrecognised scatter data; accepted: a NumPy .npy "
                                             "density, a CSV whose header starts with "
                                             "grid_index (density grid), theta_i,phi_i (angle "
                                             "table) or theta_i,theta_s (in-plane scan), or an "
                                             "LBNL WINDOW BSDF XML file (Klems)");
  }
  const std::string missing = (dir.path() / "missing.csv").string();
  // The inner catch checks the text and throws again so that EXPECT_THROW still sees the error.
  // Without the rethrow, the outer check would fail even for the right message.
  EXPECT_THROW(
      {
        try {
          (void)DetectSourceFormat(missing);
        } catch (const SourceError& error) {
          EXPECT_EQ(std::string(error.what()), missing + ": cannot open file");
          throw;
        }
      },
      SourceError);
}

TEST(SourceFiles, OpensEachScatterFormatBehindTheInterface) {
  const testing::TempDir dir;
  const std::string angles = testing::WriteTextFile(dir, "angles.csv", kAngleTable);
  SourceOptions options;
  options.isotropic = true;
  const auto table = OpenScatterSource(angles, DetectSourceFormat(angles), options);
  EXPECT_EQ(table->Name(), angles);
  EXPECT_TRUE(table->Isotropic());
  // This direction lies between the tabulated ones, so the value has to be interpolated.
  EXPECT_DOUBLE_EQ(table->Bsdf(0, {}, DirectionFromAngles(5, 40)), 1.0);

  const std::string klems =
      testing::WriteTextFile(dir, "pane.xml",
                             testing::KlemsXml(testing::SingleBlockFile(testing::DiffuseMatrix(0.4),
                                                                        "Transmission Back")));
  // Start again from the defaults: an isotropic flag left over from the angle table would make the
  // Klems file be refused, as the misuse cases below show.
  options = SourceOptions{};
  options.side = "back";
  const auto pane = OpenScatterSource(klems, DetectSourceFormat(klems), options);
  EXPECT_EQ(pane->MeasuredIncidences().size(), 145u);
  EXPECT_EQ(pane->PatchCount(), 145);
  // A Lambertian pane has a constant BSDF, and the integral of cos(theta_s) over the hemisphere is
  // pi, so a transmittance of 0.4 gives 0.4 / pi in whichever direction is asked.
  EXPECT_NEAR(pane->Bsdf(3, {}, DirectionFromAngles(30, 100)), 0.4 / kPi, 1e-15);
  options.side = "front";
  EXPECT_THROW(OpenScatterSource(klems, SourceFormat::kKlems, options),
               SourceError);  // no front block

  const std::string scan =
      testing::WriteTextFile(dir, "scan.csv", "theta_i,theta_s,bsdf\n10,-20,1\n10,10,3\n10,40,2\n");
  const auto inplane = OpenScatterSource(scan, DetectSourceFormat(scan), SourceOptions{});
  EXPECT_EQ(inplane->Name(), scan);
  EXPECT_TRUE(inplane->Isotropic());
  ASSERT_EQ(inplane->MeasuredIncidences().size(), 1u);
  EXPECT_EQ(inplane->MeasuredIncidences()[0].theta, 10.0);
  // Positive theta_s in a scan lies at phi = 0, so the rows 10 and 40 are found again at those
  // polar angles with their measured values 3 and 2.
  EXPECT_DOUBLE_EQ(inplane->Bsdf(0, {}, DirectionFromAngles(10, 0)), 3.0);
  EXPECT_DOUBLE_EQ(inplane->Bsdf(0, {}, DirectionFromAngles(40, 0)), 2.0);
  EXPECT_EQ(inplane->MeasuredValues().size(), 3u);

  // Options the format has no use for are refused, not ignored.
  struct Misuse {
    std::string path;
    SourceFormat format;
    SourceOptions options;
    std::string message;
  };
  // Each of these differs from the defaults in one field, so a refusal can be put down to that
  // field alone.
  SourceOptions back, visible, isotropic, reciprocal;
  back.side = "back";
  reciprocal.reciprocal = true;
  visible.wavelength = "Visible";
  isotropic.isotropic = true;
  const Misuse misuses[] = {
      {angles, SourceFormat::kAngles, back,
       ": the side, wavelength and reciprocal options apply to BSDF XML files"},
      {angles, SourceFormat::kAngles, visible,
       ": the side, wavelength and reciprocal options apply to BSDF XML files"},
      {klems, SourceFormat::kKlems, isotropic, ": the isotropic option applies to angle tables"},
      {scan, SourceFormat::kInplane, back,
       ": the side, wavelength and reciprocal options apply to BSDF XML files, not in-plane scans"},
      {scan, SourceFormat::kInplane, reciprocal,
       ": the side, wavelength and reciprocal options apply to BSDF XML files, not in-plane scans"},
  };
  for (const Misuse& m : misuses) {
    try {
      OpenScatterSource(m.path, m.format, m.options);
      ADD_FAILURE() << m.message;
    } catch (const SourceError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(m.path + m.message, 0), 0u) << error.what();
    }
  }

  const std::string grid = testing::WriteTextFile(dir, "grid.csv", "grid_index,row,col,density\n");
  // Detection can return kGrid, but a density grid does not open as a ScatterSource. Code that
  // passes on a detected format has to deal with grids separately.
  EXPECT_THROW(OpenScatterSource(grid, SourceFormat::kGrid, SourceOptions{}), SourceError);
}

// Bsdf is called from several threads at once: each thread's values equal those of one thread
// alone (run under ThreadSanitizer in the tsan preset).
TEST(SourceFiles, SourcesEvaluateFromSeveralThreadsAtOnce) {
  std::string table = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  // Spreads 400 points in a spiral: theta_s climbs by 0.2 degrees to 79.8 while phi advances by 37
  // degrees and wraps. For k = 10 the row is theta_s 2, phi 10, value 1.1.
  for (int k = 0; k < 400; ++k) {
    table += "10,0," + std::to_string(0.2 * k) + "," + std::to_string((k * 37) % 360) + "," +
             std::to_string(1.0 + 0.01 * k) + "\n";
  }
  const auto scattered = AngleTableSource::Parse(table, "threads.csv", false);
  const auto pane =
      KlemsSource::Parse(testing::KlemsXml(testing::SingleBlockFile(testing::ClearPaneMatrix())),
                         "threads.xml", "front", "");
  std::string scan_text = "theta_i,theta_s,bsdf\n";
  // A sharp peak at the specular angle: at k = 10 the value is 1 / 0.01 = 100, and one degree away
  // it is already about 0.99.
  for (int k = -40; k <= 80; ++k)
    scan_text +=
        "10," + std::to_string(k) + "," + std::to_string(1.0 / (0.01 + std::abs(k - 10))) + "\n";
  const auto scan = InplaneScanSource::Parse(scan_text, "threads_scan.csv");
  // The three pointers have different types, and the braced list needs a single one, hence the
  // casts to the common base.
  for (const ScatterSource* source : {static_cast<const ScatterSource*>(scattered.get()),
                                      static_cast<const ScatterSource*>(pane.get()),
                                      static_cast<const ScatterSource*>(scan.get())}) {
    // Each call fills the vector it is given, so the source is the only object the threads share.
    // The directions run from the normal to 79.98 degrees while the azimuth makes more than seven
    // turns.
    const auto evaluate = [source](std::vector<double>& values) {
      for (int k = 0; k < 4000; ++k) {
        values.push_back(source->Bsdf(0, {}, DirectionFromAngles(0.02 * k, 0.7 * k)));
      }
    };
    std::vector<double> alone, first, second;
    evaluate(alone);
    // std::thread copies its arguments, so std::ref is needed to have the results land in first
    // and second.
    std::thread a(evaluate, std::ref(first)), b(evaluate, std::ref(second));
    a.join();
    b.join();
    // Exact equality is intended: the same inputs must take the same arithmetic path whichever
    // thread asks. Both joins come first, since reading the vectors while they are being filled
    // would itself be a data race.
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
  }
}

TEST(SourceFiles, NamesFormatsBothWays) {
  // The round trip shows that the two functions agree with each other; it does not pin down the
  // spelling of a name.
  for (const SourceFormat format :
       {SourceFormat::kGrid, SourceFormat::kAngles, SourceFormat::kKlems, SourceFormat::kInplane}) {
    EXPECT_EQ(SourceFormatFromName(SourceFormatName(format)), format);
  }
  EXPECT_THROW(SourceFormatFromName("npy"), SourceError);
}

}  // namespace
}  // namespace tabscatter::authoring
