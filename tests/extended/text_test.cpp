// The text probes: text kinds (text_kinds.def) and their strength beside
// the other answers, XML evidence and dialects (xml_dialects.def), the 8-bit
// encodings, short JSON, and the shared classification of the window.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "extended/probes/probes.h"
#include "extended/set.h"
#include "support.h"

// Turns the probe list into prototypes: a row that probes.def gives through FI_PROBE becomes one
// bool function taking the input and an argument string, and the name and lead columns are
// dropped. The expansion has to stay outside the unnamed namespace below, because a prototype
// inside it would declare a separate function local to this file, and the calls would find no
// definition.
#define FI_PROBE(name, function, lead) bool function(const FIProbeInput&, std::string_view);
#include "extended/probes/probes.def"
#undef FI_PROBE

namespace {

using fitest::Bytes;
using fitest::text;

// Identifies a buffer held in memory the way a caller of the library would, through FIIdFileBest,
// so an expectation covers the choice between competing answers and not one probe alone. The spec
// points into the caller's bytes without copying them here, so data has to live until the call
// returns. Name is handed on in the spec, and without an argument it is null, which leaves the
// bytes as the evidence.
FIAnswer bestOf(const Bytes& data, const char* name = nullptr) {
    // An empty vector may return a null data pointer. This byte gives the spec a valid address in
    // that case while the size stays 0, so an empty file is described as empty and not as a
    // missing buffer.
    static const uint8_t kNothing = 0;
    IOMemorySpec memory{data.empty() ? &kNothing : data.data(), data.size(), name};
    // Zeroed first, because the check below records a failure and then goes on. If the call fails
    // without writing an answer, the caller reads id 0 and rule 0 and not leftover stack contents.
    FIAnswer a{};
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns FIAnswer. A failed call therefore shows up twice, here and as a
    // wrong name in the calling test.
    EXPECT_EQ(FIIdFileBest(IOSpecMemory, &memory, &a), 0);
    return a;
}

// Turns an identifier into the name that the tables compare with. An id without a line in the
// extended set has no name to give, so it becomes its number: 1503, which the program itself
// names, would read "(id 1503)". Such a text equals no expected name in the tables, so the case
// fails with a message that still tells which id came back.
std::string nameOf(uint16_t id) {
    if (const FIExtLine* l = FIExtFind(id)) return l->name;
    return "(id " + std::to_string(id) + ")";
}

// Reads a sample from the text directory under TAVFI_FIXTURES, a string that the build has to
// define. Binary mode keeps line ends and control bytes as they are on disk, and the stream buffer
// iterators skip no white space. A file that cannot be opened gives an empty result and no error,
// so the caller has to check for that before it trusts an answer.
Bytes fixture(const char* name) {
    std::ifstream f(std::string(TAVFI_FIXTURES) + "/text/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// One table row. The sample is a plain C string and carries no length, so it cannot hold a zero
// byte: whatever follows one would be lost. Samples that need zeros, such as UTF-16, go into a row
// type with Bytes, as the encodings test has.
struct Case {
    const char* what;
    const char* bytes;
    const char* best;  // the best answer's name
};

// Runs a table through text, bestOf and nameOf in turn. The check is not fatal, so one run reports
// each row that fails and not just the first. A failure is reported at the line in this helper and
// not at the row, so the label in what is the way back to the sample and should be distinct within
// its table.
void expectBest(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const FIAnswer a = bestOf(text(cases[i].bytes));
        // The std::string on the left makes this a comparison of contents. Two const char pointers
        // here would be compared by address.
        EXPECT_EQ(nameOf(a.id), cases[i].best) << cases[i].what;
    }
}

// ---- Text kinds ---------------------------------------------------------------

TEST(TextKinds, SourcesWithoutAnInterpreterLineAreTold) {
    // Long samples are written as adjacent literals, which the compiler joins, so commas stand
    // just between the three fields of a row. Leaving out the comma before the expected name still
    // compiles: the name is joined to the sample, best becomes null, and the comparison in
    // expectBest then reads through a null pointer.
    const Case cases[] = {
        {"C", "#include <stdio.h>\n#include \"util.h\"\n\nstatic int count;\n\nint main(void) {\n    return 0;\n}\n",
         "C source"},
        {"C++", "#include <vector>\n\nnamespace demo {\nclass Box {\npublic:\n    std::vector<int> v;\n};\n}\n",
         "C++ source"},
        {"C# (a namespace block and braces are C++'s clues too)",
         "using System;\nusing System.Text;\n\nnamespace Demo\n{\n    public class App\n    {\n"
         "        static void Main() { return; }\n    }\n}\n",
         "C# source"},
        {"Java", "package org.example;\n\nimport java.util.List;\n\npublic class Hello {\n    @Override\n}\n",
         "Java source"},
        {"JavaScript", "'use strict';\nconst path = require('path');\nmodule.exports = function (a) {\n  return a;\n};\n",
         "JavaScript source"},
        {"Python", "import os\nimport sys\n\n\ndef main():\n    try:\n        pass\n    except OSError:\n        raise\n",
         "Python source"},
        {"Python, relative imports only",
         "from contextlib import suppress\n\nfrom .file import File\nfrom .dict import Dict\n"
         "with suppress(ImportError):\n    from .numpy import Numpy\n",
         "Python source"},
        {"Ruby", "require 'json'\n\nmodule Tools\n  class Box\n    attr_reader :size\n  end\nend\n", "Ruby source"},
        {"PHP", "<?php\nnamespace App;\n\nclass A {\n    public function run() { $this->go(); }\n}\n", "PHP source"},
        {"Lua", "local M = {}\n\nlocal function go(x)\n  if x then\n    return 1\n  end\nend\n\nreturn M\n",
         "Lua source"},
        {"Tcl", "package require Tcl 8.5\n\nproc greet {name} {\n    puts \"hello $name\"\n}\n", "Tcl source"},
        {"shell", "set -e\nif [ -n \"$1\" ]; then\n    echo \"$1\"\nfi\nfor f in *; do\n    echo $f\ndone\n",
         "Shell commands"},
        {"Makefile", "CFLAGS = -O2\n\n.PHONY: all clean\n\nall: prog\n\nclean:\n\t$(RM) prog\n", "Makefile"},
        {"CSS", "@charset \"utf-8\";\nbody {\n  margin: 0;\n  font-family: sans-serif;\n  color: #333;\n}\n",
         "CSS stylesheet"},
        {"JavaScript with a class (C's braces and one class line are no C++)",
         "const { log } = require('proc-log')\nconst nopt = require('nopt')\n\nclass BaseCommand {\n"
         "  static workspaces = false\n  constructor (npm) {\n    this.npm = npm\n  }\n}\n"
         "module.exports = BaseCommand\n",
         "JavaScript source"},
        {"zsh completion", "#compdef timedatectl\n\n_timedatectl_set-time(){\n    local -a _t\n    _message 'time'\n}\n",
         "Shell commands"},
        {"Ada", "with Ada.Text_IO;\n\nprocedure Hello is\nbegin\n   Ada.Text_IO.Put_Line (\"Hello\");\nend Hello;\n",
         "Ada source"},
    };
    // Several rows carry the clues of two languages. The C++ sample opens with an #include as the
    // C sample does, and differs by its namespace, class and std:: lines; the PHP sample has a
    // namespace and a class too, after its opening tag. Raising or adding a clue for one kind can
    // therefore turn the row of another, so a change to one language needs the whole table run.
    expectBest(cases, std::size(cases));
}

TEST(TextKinds, MailSubtitlesPlaylistsTablesAndDocuments) {
    // The first four rows share most of their header names and are told apart by a few lines.
    // From, To and Subject alone give mail; an opening "From " line without a colon gives a
    // mailbox; Path and Newsgroups give a news article; Snapshot-Content-Location with a
    // multipart/related type gives a web archive. The more special kinds must win although their
    // samples also satisfy much of what mail looks like.
    const Case cases[] = {
        {"mail", "Received: from a by b\nFrom: A <a@example.org>\nTo: b@example.org\nSubject: hi\n"
                 "Message-ID: <1@example.org>\n\nBody\n",
         "E-mail message"},
        {"mbox", "From a@example.org Mon Jan  1 00:00:00 2024\nFrom: a@example.org\nTo: b@example.org\n"
                 "Subject: one\nDate: Mon, 1 Jan 2024 00:00:00 +0000\n\nBody\n",
         "Mbox mailbox"},
        {"news", "Path: news.example.org!not-for-mail\nFrom: a@example.org\nNewsgroups: comp.lang.c\n"
                 "Subject: q\nMessage-ID: <2@example.org>\n\nBody\n",
         "News article"},
        {"MHTML", "From: <Saved by a browser>\nSnapshot-Content-Location: https://example.org/\nSubject: page\n"
                  "MIME-Version: 1.0\nContent-Type: multipart/related;\n\tboundary=\"x\"\n\n",
         "MHTML web archive"},
        {"WARC", "WARC/1.1\r\nWARC-Type: warcinfo\r\nWARC-Record-ID: <urn:uuid:1>\r\nContent-Length: 0\r\n\r\n",
         "WARC web archive"},
        {"M3U", "#EXTM3U\n#EXTINF:123,Artist - Title\nmusic/track1.mp3\n#EXTINF:99,Other\nmusic/track2.mp3\n",
         "M3U playlist"},
        {"TSV", "name\tsize\tkind\nalpha\t1\ta\nbeta\t2\tb\ngamma\t3\tc\n", "TSV table"},
        {"YAML", "name: demo\nversion: 1\ndependencies:\n  - one\n  - two\nsettings:\n  debug: true\n", "YAML document"},
        {"JSON Lines", "{\"a\": 1, \"b\": \"x\"}\n{\"a\": 2, \"b\": \"y\"}\n{\"a\": 3, \"b\": \"z\"}\n", "JSON Lines"},
        {"GeoJSON", "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"geometry\": null}]}\n",
         "GeoJSON document"},
        {"TeX", "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\nHello.\n\\end{document}\n",
         "TeX document"},
        {"BibTeX", "@article{knuth84,\n  author = {Donald Knuth},\n  title = {Literate Programming},\n  year = 1984\n}\n",
         "BibTeX bibliography"},
        {"troff", ".\\\" a comment\n.de XX\n..\n.nr a 1\n.PP\nSome text here.\n.br\n", "troff document"},
        {"manual page", ".TH LS 1 2024 \"\" \"User Commands\"\n.SH NAME\nls \\- list\n.SH SYNOPSIS\n.B ls\n",
         "Manual page"},
        // A page whose examples are a patch: the first line names the page.
        {"manual page showing a diff",
         ".TH \"NPM-DIFF\" \"1\" \"August 2026\" \"\" \"\"\n.SH \"NAME\"\n.P\n.RS 2\n.nf\n"
         "diff --git a/index.js b/index.js\n--- a/index.js\n+++ b/index.js\n@@ -1,2 +1,2 @@\n-x\n+y\n.fi\n.RE\n",
         "Manual page"},
        {"VRML", "#VRML V2.0 utf8\nShape { geometry Box { size 1 1 1 } }\n", "VRML world"},
    };
    // Some rows rest on structure and not on words. The TSV sample has four lines with two tabs
    // each, so its columns agree throughout. The JSON Lines sample is three complete objects, one
    // to a line, and so is not a single JSON value, while the GeoJSON sample is one object whose
    // type member names the dialect.
    expectBest(cases, std::size(cases));
}

// Text formats that open with words of their own (a first line, a section
// name, a tool's comment) and the kinds told by their lines' keywords,
// beside the near misses that share a few of those words.
TEST(TextKinds, FormatsByTheirOwnWordsAndKindsByTheirLines) {
    // The near misses at the end pair with rows above them. "begin 644 data.bin" has a mode and a
    // file name after the word, "begin the work" has neither; "digraph G {" opens a block,
    // "digraph oe 339" does not; a $schema at json-schema.org is a JSON Schema, one at example.com
    // is an ordinary JSON document; and [main] gives a Cisco profile with Host, AuthType and
    // GroupName under it, but an INI file with name and size. When a format's clues are loosened,
    // its partner is the row to watch.
    const Case cases[] = {
        {"RAML", "#%RAML 1.0\ntitle: Example API\nversion: v1\nbaseUri: http://example.com\n", "RAML document"},
        {"PGN", "[Event \"Casual game\"]\n[Site \"?\"]\n[Date \"2024.01.01\"]\n\n1. e4 e5 2. Nf3 Nc6 *\n",
         "PGN chess game"},
        {"SGF", "(;FF[4]GM[1]SZ[19]AP[example:1]\n;B[pd];W[dp];B[pp];W[dd])\n", "SGF game record"},
        {"Godot scene", "[gd_scene load_steps=2 format=3]\n\n[node name=\"Root\" type=\"Node2D\"]\n", "Godot scene"},
        {"Godot resource", "[gd_resource type=\"Theme\" format=3]\n\n[resource]\ndefault_font_size = 14\n",
         "Godot resource"},
        {"cdrdao TOC", "CD_DA\n\nTRACK AUDIO\nFILE \"data.wav\" 0 02:00:00\n\nTRACK AUDIO\n", "cdrdao table of contents"},
        {"Fluid", "# data file for the Fltk User Interface Designer (fluid)\nversion 1.0308\nheader_name {.h}\n",
         "FLTK Fluid file"},
        {"Internet shortcut", "[InternetShortcut]\r\nURL=https://example.com/\r\nIconIndex=0\r\n", "Internet shortcut"},
        {"QuickTime media link", "<?xml version=\"1.0\"?>\n<?quicktime type=\"application/x-quicktime-media-link\"?>\n"
                                 "<embed src=\"rtsp://example.com/a.mov\" />\n",
         "QuickTime media link"},
        {"SubViewer", "[INFORMATION]\n[TITLE]Example\n[AUTHOR]\n[END INFORMATION]\n[SUBTITLE]\n", "SubViewer subtitles"},
        {"MicroDVD", "{1}{1}25.000\n{25}{75}Hello there\n{100}{150}General Kenobi\n", "MicroDVD subtitles"},
        {"MPlayer2", "[10][40]Hello there\n[50][90]General Kenobi\n[100][140]Bye\n", "MPlayer2 subtitles"},
        {"MPSub", "TITLE=Example\nAUTHOR=Someone\nFORMAT=TIME\nNOTE=\n\n0 2.5\nHello there\n", "MPSub subtitles"},
        {"uuencode", "begin 644 data.bin\nM'XL(`````````^U7;6P<1Q7>L^,D]J5-:2`5\n`\nend\n", "uuencoded file"},
        {"cache manifest", "CACHE MANIFEST\n# v1\nindex.html\nstyle.css\n\nNETWORK:\n*\n", "Web application cache manifest"},
        {"JAD", "MIDlet-1: Example, /icon.png, example.Main\nMIDlet-Name: Example\nMIDlet-Version: 1.0\n",
         "JAD descriptor"},
        {"Cisco profile", "[main]\r\nDescription=Office\r\nHost=vpn.example.com\r\nAuthType=1\r\nGroupName=staff\r\n",
         "Cisco VPN profile"},
        {"ASX", "<ASX version=\"3.0\">\n<ENTRY><REF HREF=\"http://example.com/a.wma\"/></ENTRY>\n</ASX>\n",
         "ASX playlist"},
        {"D-Bus service", "[D-BUS Service]\nName=org.example.Daemon\nExec=/usr/libexec/example-daemon\n",
         "D-Bus service file"},
        {"Flatpak reference", "[Flatpak Ref]\nName=org.example.App\nBranch=stable\nUrl=https://example.com/repo/\n",
         "Flatpak reference"},
        {"Graphviz", "/* made by hand */\ndigraph G {\n    rankdir=LR;\n    a -> b;\n    b -> c;\n}\n",
         "Graphviz DOT graph"},
        {"LDIF", "version: 1\n\ndn: cn=Alice Example,dc=example,dc=com\nobjectClass: person\ncn: Alice Example\n",
         "LDIF data"},
        {"RPM spec", "Name: example\nVersion: 1.0\nRelease: 1%{?dist}\nSummary: An example\nLicense: MIT\n\n"
                     "%description\nAn example.\n\n%prep\n%setup -q\n",
         "RPM spec file"},
        {"iptables rules", "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n"
                           "-A INPUT -i lo -j ACCEPT\nCOMMIT\n",
         "iptables rules"},
        {"SDP", "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Example\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 1234 RTP/AVP 97\r\n",
         "SDP session description"},
        {"Objective-C", "#import <Foundation/Foundation.h>\n\n@interface Greeter : NSObject\n- (void)greet;\n@end\n",
         "Objective-C source"},
        {"QML", "import QtQuick 2.15\n\nRectangle {\n    id: root\n    width: 100\n    anchors.fill: parent\n}\n",
         "QML source"},
        {"OBJ", "# exported\nmtllib cube.mtl\no Cube\nv 1.0 1.0 -1.0\nv 1.0 -1.0 -1.0\nvn 0.0 1.0 0.0\nf 1//1 2//1 3//1\n",
         "Wavefront OBJ model"},
        {"MTL", "# materials\nnewmtl Material\nNs 323.999994\nKa 1.000000 1.000000 1.000000\n"
                "Kd 0.800000 0.800000 0.800000\nillum 2\n",
         "Wavefront material library"},
        {"SPARQL", "PREFIX foaf: <http://xmlns.com/foaf/0.1/>\nSELECT ?name\nWHERE {\n  ?person foaf:name ?name .\n}\n",
         "SPARQL query"},
        {"JSON Schema", "{\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n  \"type\": \"object\"\n}\n",
         "JSON Schema"},
        {"Jupyter notebook", "{\n \"cells\": [\n  {\n   \"cell_type\": \"code\",\n   \"source\": []\n  }\n ]\n}\n",
         "Jupyter notebook"},
        // Near misses.
        {"a word begin, no mode", "begin the work at nine and end it at five, as agreed before\n", "ASCII text"},
        {"help text with a digraph line", "Digraphs\n\nA digraph is two characters for one.\n"
                                          "\tdigraph oe 339\n\tdigraph ae 230\n",
         "ASCII text"},
        {"a Mermaid chart", "graph TD\n    subgraph one\n    a1-->a2\n    end\n    A[Start] --> B{Is it?}\n",
         "ASCII text"},
        {"JSON naming another format's schema",
         "{\n  \"$schema\": \"https://example.com/tsconfig\",\n  \"compilerOptions\": {}\n}\n", "JSON document"},
        {"an INI file with other sections", "[main]\nname=example\nsize=10\n\n[extra]\ncolour=blue\nshape=round\n",
         "INI file"},
    };
    expectBest(cases, std::size(cases));
    // Markup that the program answers strongly keeps the program's answer;
    // the line still names what the bytes are.
    const Case programs[] = {
        {"Netscape bookmarks", "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\">\n<TITLE>Bookmarks</TITLE>\n",
         "Netscape bookmarks"},
        {"SAMI", "<SAMI>\n<HEAD><TITLE>Example</TITLE></HEAD>\n<BODY><SYNC Start=0><P>Hello\n</BODY>\n</SAMI>\n",
         "SAMI subtitles"},
        {"WPL", "<?wpl version=\"1.0\"?>\n<smil>\n<head><title>List</title></head>\n<body><seq/></body>\n</smil>\n",
         "WPL playlist"},
    };
    // These rows cannot go through expectBest, which looks at the id of the answer. Here the two
    // halves are checked apart: which rule decided, and which extended line was recorded beside
    // it.
    for (const Case& c : programs) {
        const FIAnswer a = bestOf(text(c.bytes));
        EXPECT_EQ(a.rule, FIRuleProgram) << c.what;
        // Reads extendedId and not id: with the program's answer kept, id is the program's
        // identifier, and the line's name has to be looked up through the second field.
        EXPECT_EQ(nameOf(a.extendedId), c.best) << c.what;
    }
}

TEST(TextKinds, FilesWrittenByToolsAnswerTheirKind) {
    // The names are relative to the text directory that fixture reads from. In contrast to the
    // literal samples, a row here depends on a file, so adding a row means adding the file too.
    const struct {
        const char* file;
        const char* best;
    } cases[] = {
        {"ffmpeg.srt", "SubRip subtitles"},
        {"ffmpeg-hls.m3u8", "HLS playlist"},
        {"python.csv", "CSV table"},
        {"openssl-ed25519-public.pem", "PEM data"},
        {"ffmpeg.sdp", "SDP session description"},
    };
    for (const auto& c : cases) {
        const Bytes data = fixture(c.file);
        // Fatal, because a missing file arrives as an empty buffer and would otherwise fail below
        // as a wrong kind, pointing at the probes and not at the fixture. It ends the whole test,
        // so rows after the missing file are not tried in that run.
        ASSERT_FALSE(data.empty()) << c.file;
        EXPECT_EQ(nameOf(bestOf(data).id), c.best) << c.file;
    }
}

TEST(TextKinds, ProseAndNearMissesStayPlainText) {
    // Each of these once took a kind from a few words its lines share with
    // one: prose opens lines with "with" and ends them with "is", a credits
    // file is a flat list of "name: text", a table's rows must agree.
    const Case cases[] = {
        {"prose with Ada's words",
         "The reason for this is\nwith the new release the old way is gone, and the use of it\n"
         "is discouraged. The package is\nwith us for a while.\nend of the note.\n",
         "ASCII text"},
        {"credits list", "Here are the names of the programs, each with its authors.\n\narch: David Example\n"
                         "base32: Simon Example\nbasename: David Example\ncat: Torbjorn Example\n",
         "ASCII text"},
        {"lintian overrides", "# comment\ngit binary: binary-without-manpage usr/bin/git\n"
                              "git binary: binary-without-manpage usr/bin/git-shell\n"
                              "git binary: package-contains-empty-directory usr/share/x/\n",
         "ASCII text"},
        {"Python stub with annotated class attributes",
         "# dual licensed\n\nclass _Reasons:\n    BACKEND_MISSING_INTERFACE: _Reasons\n    UNSUPPORTED_HASH: _Reasons\n"
         "    UNSUPPORTED_CIPHER: _Reasons\n",
         "ASCII text"},
        {"Pascal comment of notes and lists",
         "{\n    Pascal resolver\n\nAbstract:\n  Resolves references.\n\nWorks:\n- built-in types\n- references\n"
         "- nested procedures\n- case..of\n  - check duplicate values\n- for loop\n- record\n  - variants\n"
         "- spot duplicates\n- type cast base types\n",
         "ASCII text"},
        {"columns that disagree", "a,b,c\n1,2,3\n4,5\n6,7,8,9\nten,eleven,twelve\n", "ASCII text"},
        {"one word a line", "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta\neta\ntheta\niota\nkappa\n", "ASCII text"},
    };
    // The table sample has rows of 3, 3, 2, 4 and 3 fields: the first two agree, so a check of the
    // opening lines alone would take it for CSV. The last sample is ten lines of one word each,
    // with no separator at all, and must not count as a table of one column. The credits and
    // lintian samples have lines that look like "key: value" pairs, which is also how a flat YAML
    // mapping looks.
    expectBest(cases, std::size(cases));
}

TEST(TextKinds, QuotedCodeAndProseTellNothingOfTheFile) {
    // A document's code blocks and a program's strings and doc comments
    // once gave their language (or markup) to the file; release notes'
    // "local" and "then" once made prose Lua.
    const Case cases[] = {
        {"Markdown with JavaScript in fences",
         "# Buffer\n\n## Static method\n\n```mjs\nimport { Buffer } from 'node:buffer';\n"
         "const { a } = Buffer.from('x');\nconsole.log(a);\n```\n\nText after the example.\n",
         "Markdown document"},
        {"reST with C++ in a code block",
         "UNITY_BUILD_UNIQUE_ID\n---------------------\n\n.. versionadded:: 3.20\n\nThe name of an identifier.\n\n"
         ".. code-block:: c++\n\n  #ifndef X\n  #define X\n  namespace {\n    int f() { return 1; }\n  }\n"
         "  #endif\n\nSee also :prop_tgt:`UNITY_BUILD`.\n",
         "reStructuredText document"},
        {"reST with CMake after a literal block's ::",
         "foreach\n-------\n\nIterate over a list::\n\n  foreach(x IN LISTS y)\n    message(${x})\n"
         "    set(z 1)\n    list(APPEND w ${x})\n  endforeach()\n\n.. _`note`:\n\nMore text.\n",
         "reStructuredText document"},
        {"Python with a LaTeX template in a string",
         "\"\"\"\n    A formatter.\n\"\"\"\n\nfrom io import StringIO\n\n__all__ = ['F']\n\nDOC = r'''\n"
         "\\documentclass{article}\n\\usepackage{fancyvrb}\n\\begin{document}\n\\end{document}\n'''\n\n"
         "def f(x):\n    return x\n",
         "Python source"},
        {"CMake module opening with its reST documentation",
         "#[=======================================================================[.rst:\nBundleUtilities\n"
         "---------------\n\n.. code-block:: cmake\n\n  include(BundleUtilities)\n\nThe functions::\n\n"
         "  fixup_bundle\n\n#]=======================================================================]\n",
         "CMake script"},
        {"YAML whose block scalar holds shell commands",
         "name: Check\n\non:\n  pull_request:\n    types: [opened]\n\njobs:\n  check:\n    runs-on: ubuntu-latest\n"
         "    steps:\n      - name: \"Check\"\n        run: |\n          if ! towncrier check; then\n"
         "            echo \"Please add an entry.\"\n            false\n          fi\n",
         "YAML document"},
        {"release notes",
         "Release Notes\n=============\n\n * \"git clone\" now works when the\n   local changes are not committed, and\n"
         "   the push is refused then\n   -- with a message.\n",
         "ASCII text"},
    };
    // In the rows with a quotation, the quoted part would pass for a file of its own, and the
    // answer must come from what stands around it: a heading and a fence for Markdown, directives
    // and underlined titles for reST, a block scalar's indentation for YAML. The CMake row turns
    // this round, as its bracket comment holds the reST and the sample has no command outside it,
    // so the comment's own form has to tell the kind. The release notes quote nothing and belong
    // to no kind.
    expectBest(cases, std::size(cases));
}

// Skipping a quotation needs both its start and its end to be found. Taking too little lets the
// quoted language answer for the file, and taking too much hides the file's own lines. The rows
// cover both mistakes, so a change that mends one side should be tried against the other.
TEST(TextKinds, CommentsStringsAndExamplesAreQuoted) {
    // Each once gave the file the kind of what it quotes: a C comment's
    // POD, a Perl string's SQL, a here-document's Python, a Pascal
    // comment's C, a manual page's patch, a listing block's diff, a
    // Markdown list's fenced examples, a reST literal block after "::".
    const Case cases[] = {
        {"C header holding POD in a comment",
         "/*    vars.h\n *\n *    Copyright (C) 1999 by Someone\n */\n\n/*\n=head1 Global Variables\n\nThese are global.\n\n"
         "=head2 Use\n\n    use strict;\n    my $x = 1;\n    sub f { 1; }\n\n=pod\n\n=cut\n*/\n\n/* global state */\n"
         "#if defined(USE_ITHREADS)\nPERLVAR(G, op_mutex, perl_mutex)\n#endif\n#define X 1\n",
         "C source"},
        {"Perl test holding SQL in a string",
         "use strict;\nuse warnings;\n\nmy $out;\nis ((exec_as 'postgres', 'psql -c \"\n"
         "  CREATE TABLE stuff (id SERIAL PRIMARY KEY);\n  INSERT INTO stuff VALUES (1);\n  ALTER TABLE stuff ADD x int;\n"
         "  DROP TABLE other;\"', $out), 0, 'made');\n",
         "Perl source"},
        {"Vim script holding Python in a here-document",
         "\" Vim completion script\nif exists('g:loaded_x')\n  finish\nendif\nlet g:loaded_x = 1\n\npython3 << PYTHONEOF\n"
         "from __future__ import print_function\nimport sys\nimport os\n\ndef complete(base):\n    try:\n        pass\n"
         "    except OSError:\n        raise\n\nif __name__ == '__main__':\n    complete(sys.argv)\n"
         "PYTHONEOF\n\nfunction! s:Go()\nendfunction\n",
         "Vim script"},
        {"shell completion: multi-line strings, and a here-string that is no here-document",
         "_prog()\n{\n\tlocal cur prev\n\tcase $prev in\n\t\t-O)\n\t\t\twhile read X; do\n"
         "\t\t\t\tIFS=',' read -ra ARR <<<\"$X\"\n\t\t\tdone\n\t\t\t;;\n\tesac\n\tOPTS=\"--all\n\t\t--help\"\n"
         "\tif [ -n \"$cur\" ]; then\n\t\techo x\n\tfi\n}\n",
         "Shell commands"},
        {"Python that shifts by a constant: no here-document",
         "FLAG = 1 << SHIFT\n\nimport os\nimport sys\n\ndef main():\n    try:\n        pass\n    except OSError:\n        raise\n",
         "Python source"},
        {"C++ that writes a word in capitals: no here-document",
         "std::cout << \"OK\";\n\n#include <iostream>\n\nnamespace demo {\nclass Box {\npublic:\n    std::vector<int> v;\n};\n}\n",
         "C++ source"},
        {"Pascal unit whose comment holds the C it translates",
         "{ Copyright notes of the header. }\n{#include \"apr.h\"\n#include \"apr_pools.h\"\n#include <stdio.h>\n"
         "#define APR_X 1\n#ifndef APR_Y\ntypedef int apr_t;\nstruct apr_s;\nstatic int y;\nextern int z;\n#endif}\n"
         "type\n{$ifdef WINDOWS}\n  apr_uid_t = PSID;\n{$endif}\n",
         "Pascal source"},
        {"manual page whose example is a patch (after a comment line)",
         ".\\\" a comment\n.TH X 1\n.SH NAME\nx \\- y\n.nf\ndiff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n.fi\n",
         "Manual page"},
        {"AsciiDoc README showing a diff in a listing block",
         "tool\n====\n\nThe tool is a script for helping you jump to the parts of your project\nin your editor, "
         "for example, given a diff like this one here:\n\n------------------------------------\n"
         "diff --git a/foo.c b/foo.c\nindex a655540..5a59044 100644\n--- a/foo.c\n+++ b/foo.c\n@@ -1,3 +1,3 @@\n"
         " int main(void) {\n-  printf(\"hello word!\\n\");\n+  printf(\"hello world!\\n\");\n }\n"
         "-----------------------------------\n\nthe tool will feed this list of places to the editor.\n",
         "ASCII text"},
        {"Markdown whose fences are indented in a list",
         "# Errors\n\nSome text here that is prose of the page.\n\n* An item that holds an example:\n\n  ```js\n"
         "  const fs = require('fs');\n  module.exports = fs;\n  console.log(fs);\n  ```\n\n## More\n\n```js\nvar a = 1;\n```\n",
         "Markdown document"},
        {"Markdown README whose examples are indented blocks",
         "# Tool\n\nThis is a tool that prints codes to the terminal for you.\n\n## Install\n\n"
         "It can be installed with the package manager as usual here:\n\n    $ npm install tool\n\n"
         "and then used in a program of your own like this one:\n\n    var tool = require('tool');\n"
         "    module.exports = tool;\n    tool.generate('text', function (code) {\n        console.log(code);\n"
         "    });\n",
         "ASCII text"},
        {"reST with a literal block after a lone ::",
         "CMP0054\n-------\n\n.. versionadded:: 3.1\n\nOnly interpret arguments as variables when unquoted.\n\n"
         "Given the following example:\n\n::\n\n  set(A E)\n  if(\"${A}\" STREQUAL \"\")\n    message(\"x\")\n"
         "  else()\n    message(\"y\")\n  endif()\n\nThis policy was introduced in version 3.1.\n",
         "reStructuredText document"},
    };
    // Three rows hold a "<<" that opens no here-document. In "FLAG = 1 << SHIFT" a reader that
    // took SHIFT for the end word would wait for a line that does not come, skip the imports, the
    // def and the try below it, and find no Python left. The same would happen after the quoted
    // word in the C++ row, and after "<<<" in the shell row. The Vim row is the counterpart: there
    // "python3 << PYTHONEOF" does open one, and its text runs up to the line PYTHONEOF.
    expectBest(cases, std::size(cases));
}

TEST(TextKinds, KindsStandClearOfOtherFamilies) {
    // A kind answers when its evidence dominates: a structure that every
    // line keeps wins over clues in its values, a family (M4 over shell,
    // C++ over C) adds its parent's clues, and a kind of another family
    // that comes close leaves the text plain.
    const Case cases[] = {
        {"INI file whose values continue on indented lines of Python",
         "[run]\nsource =\n    urllib3\n\n[report]\nexclude_lines =\n    except ModuleNotFoundError:\n"
         "    except ImportError:\n    pass\n    import os\n    import sys\n",
         "INI file"},
        {"YAML document whose first line is a coding comment",
         "# -*- coding: utf-8 -*- #\n# Copyright 2025\n- release_tracks:\n  - GA\n  auto_generated: true\n  help_text:\n"
         "    brief: List connections\n    description: |\n      List connections.\n",
         "YAML document"},
        {"autoconf macros full of shell",
         "dnl a comment\nAC_DEFUN([X_CHECK], [\n  if test -n \"$x\"; then\n    echo yes\n  fi\n  case $host in\n"
         "  *linux*) y=1 ;;\n  esac\n  for i in a b; do\n    echo $i\n  done\n])\n",
         "M4 macros"},
        {"CUDA C++ header by its standard headers",
         "#ifndef W\n#define W\n#include <cmath>\n#include <type_traits>\n\n__device__ float f(float);\n#endif\n",
         "C++ source"},
        {"Vim script with JavaScript's words",
         "\" Support for indenting\n\nfunction s:is_def(lnum)\n    let stack = synstack(a:lnum, 1)\n"
         "    let name = stack[0]\n    if len(stack) == 0\n        return 0\n    endif\n    return 1\nendfunction\n",
         "Vim script"},
        {"Vim9 script with JavaScript's words",
         "vim9script\n\nexport def Typeset(fname: string): bool\n  const env = {}\n  var x = 1\n  let y = 2\n"
         "  function Go()\n  if x\n    return true\n  endif\n  return false\nenddef\n",
         "Vim script"},
        {"Ada body with Pascal's words", "procedure Demo is\n   X : Integer := 0;\nbegin\n   if X > 0 then\n      X := 1;\n"
                                         "   end if;\n   for I in 1 .. 3 loop\n      X := X + I;\n   end loop;\nend Demo;\n",
         "Ada source"},
        {"Pascal unit translated from C, C left in its code",
         "{$mode objfpc}\ntype\n  apr_t = PSID;\nvar\n  x: integer;\n#include <kernel/OS.h>\n#include \"apr.h\"\n"
         "#define APR_X 1\n",
         "ASCII text"},
        {"Pascal with its words capitalised", "Function Get(n: LongInt): LongInt;\nBegin\n  Get := n;\nEnd;\n\n"
                                              "Procedure Put(n: LongInt);\nBegin\n  writeln(n);\nEnd;\n",
         "Pascal source"},
        {"change log whose headings are version numbers over lists",
         "0.14:\n  - Allow a custom logger\n    for the lock\n  - Fix an issue\n0.13:\n  - Fix the check\n"
         "0.12:\n  - Use a helper\n",
         "ASCII text"},
        {"array rows are no INI sections",
         "var Q = require('./q');\nvar R = require('./r');\n\nvar T = {\n    ROWS : [\n        [6, 18],\n"
         "        [6, 22, 38]\n    ]\n};\n",
         "ASCII text"},
    };
    // Two rows expect plain text where two readings compete. The Pascal unit with C left in its
    // code has {$mode and type lines beside #include and #define lines, and neither family may
    // claim it. The change log's "0.14:" over a list has the shape of a YAML key with a sequence.
    // The last row holds lines such as "[6, 18]," which start like a section heading but have no
    // "key=value" lines under them. The Ada and capitalised Pascal rows differ mainly in how
    // blocks end: "end if;" and "end loop;" against a bare "End;".
    expectBest(cases, std::size(cases));
}

TEST(TextKinds, AKindNeverTakesTheAnswerFromAStrongLine) {
    // Files whose text also shows a kind's clues: the strong line that
    // comes first in the set, or the program's own answer, stands.
    const Case cases[] = {
        {"WebVTT with SubRip-like cues", "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.000\nA line\n\n2\n"
                                         "00:00:01.000 --> 00:00:02.000\nB line\n",
         "WebVTT"},
        {"shell script with a #! line", "#!/bin/sh\nset -e\nif [ -n \"$1\" ]; then\n    echo \"$1\"\nfi\n",
         "Shell script"},
    };
    expectBest(cases, std::size(cases));
    // Kept out of the table because the expectation is about the rule and not a name: the
    // program's identifier has no extended line to name it. If a kind did take the answer, the
    // name in the message tells which one.
    const FIAnswer html =
        bestOf(text("<!DOCTYPE html>\n<html><head><script>\nvar a = 1;\nfunction f() {}\n</script>\n"));
    EXPECT_EQ(html.rule, FIRuleProgram) << "HTML with script: " << nameOf(html.id);
    // A weak statistical program answer gives way to the kind as it would
    // to the text (the kind's line is as strong as ASCII text's).
    for (uint16_t i = 1; i <= FIExtLineCount(); ++i) {
        const FIExtLine* l = FIExtGetLine(i);
        // Finds the lines to check by searching their test text, the same text that FIDescribeLine
        // gives out. The search string must match the wording of those texts exactly, since a line
        // that spells its probe differently is passed over and not reported.
        if (std::strstr(l->test, "PROBE textkind=") != nullptr) EXPECT_TRUE(l->strong) << l->name;
    }
}

// The single byte 0xE7 decides this case. In UTF-8 it would open a three-byte sequence, but an "o"
// follows it and not a continuation byte, so the window is neither ASCII nor UTF-8. Without that
// byte the same lines hold the clues of the C sample in the first table of these tests.
TEST(TextKinds, EightBitTextKeepsItsEncodingLine) {
    // C source in Latin-1: a kind is told only of ASCII and UTF-8 windows,
    // whose lines are strong; 8-bit text answers its weak encoding.
    const Bytes latin1 = text("#include <stdio.h>\n/* Fran\xE7ois */\nint main(void) {\n    return 0;\n}\n");
    EXPECT_EQ(nameOf(bestOf(latin1).id), "ISO-8859 text");
}

// ---- Encodings ------------------------------------------------------------------

TEST(TextEncodings, EveryTextAnswersAnEncodingAndNone1999) {
    // The row holds Bytes and not a C string, because the UTF-16 sample has a zero after each of
    // its 20 characters. Some literals are split after a hex escape, and the split must stay: an
    // escape takes in as many hex digits as follow, so "\xE7ade" would be read as one number too
    // large for a char, while "\xE7" "ade" is one byte and three letters.
    const struct {
        const char* what;
        Bytes bytes;
        const char* best;
    } cases[] = {
        {"Latin-1", text("Caf\xE9 cr\xE8me, na\xEFve fa\xE7" "ade, \xE0 la carte; a plain line of text.\n"),
         "ISO-8859 text"},
        {"Windows-1252 quotes", text("\x93Quoted\x94 text \x96 with a dash and \x85 an ellipsis, in one line.\n"),
         "Windows-1252 text"},
        {"another code page (0x81 is no Windows-1252 character)",
         text("Gr\x81\xE1" "e aus einer DOS-Datei mit Umlauten \x84 und \x94, eine Zeile.\n"),
         "Extended ASCII text"},
        {"UTF-16LE without a mark", fitest::bytes({'H', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0, ',', 0, ' ', 0, 'w', 0,
                                                    'o', 0, 'r', 0, 'l', 0, 'd', 0, '.', 0, ' ', 0, 'O', 0, 'k', 0,
                                                    '\n', 0, 'A', 0, 'B', 0, 'C', 0}),
         "UTF-16 text"},
        {"controls of its own (a keymap's CTRL-V)",
         text("map a 1G/INIT\x16\rj\nmap b 1G/^[(as;.]\x16\ri\nmap T y$\nmap c dd\nmap d yy\nmap e pp\n"),
         "Text with control characters"},
        {"ISO-2022-KR (an escape designates the set, SO and SI shift)",
         text("\x1B$)C\x0E?*;g@{\x0F \x0E?9<v\x0F \x0E?,18@Z5i@:\x0F \x0E:9@=<-3*\x0F \x0E;g55i@G\x0F\n"),
         "ISO-2022 text"},
        {"SO and SI without a designating escape are controls",
         text("\x0Eshifted\x0F plain text goes on for a while here, and on and on and on.\n"),
         "Text with control characters"},
        {"JSON of 2 bytes", text("{}"), "JSON document, short"},
        {"JSON of 31 bytes", text("{\"a\": [1, 2, 3], \"b\": \"cdefg\"}"), "JSON document, short"},
        {"short text", text("just a few words\n"), "Plain text"},
    };
    // Repeats the loop of expectBest, whose row type cannot hold these samples. Order matters
    // inside the set for such input: plain words satisfy several encodings at once, so each row
    // pins the narrowest answer and not merely a possible one.
    for (const auto& c : cases) EXPECT_EQ(nameOf(bestOf(c.bytes).id), c.best) << c.what;
}

// ---- XML ------------------------------------------------------------------------

TEST(TextXml, MarkupWithoutEvidenceIsNoXml) {
    // Text that opens with '<' but is no XML document: no declaration, no
    // namespace, and markup that does not close.
    const Case cases[] = {
        {"CMake help page", "<LANG>_COMPILER\n---------------\n\nThe full path to the compiler for ``<LANG>``.\n",
         "ASCII text"},
        {"Markdown anchor", "<a name=\"top\"></a>\n# Title\n\nSome text of the README.\n\n## Usage\n\n```sh\nmake\n```\n",
         "Markdown document"},
        {"Jinja fragment", "<ul>\n{% for x in items %}\n  <li>{{ x }}</li>\n{% endfor %}\n</ul>\n", "ASCII text"},
        {"ABOUT-NLS", "<https://www.gnu.org/software/gettext/manual/html_node/Users.html>\n\nText follows.\n",
         "ASCII text"},
        {"AIX big archive", "<bigaf>\n0                   0                   0                   0\n", "ASCII text"},
    };
    // Closed tags are not enough to make XML. The Markdown sample's first element is complete, but
    // a document goes on after it. The Jinja sample is balanced from its opening to its last tag,
    // much like the config sample in the next test, and differs by the template text between its
    // tags. Evidence that counted matching tags alone would turn both rows into XML documents.
    expectBest(cases, std::size(cases));
}

TEST(TextXml, EvidenceAndDialectsByRootAndNamespace) {
    // The first rows give one piece of evidence each: a declaration, a namespace on a root that is
    // not closed, and a document without either that is well-formed to its end tag. Many rows
    // after that name a dialect. Some are told by the root alone, such as X3D and OPML, which
    // declare no namespace here, and the namespace decides where a root's name is too common to be
    // trusted.
    const Case cases[] = {
        {"declaration", "<?xml version=\"1.0\"?>\n<config><item/></config>\n", "XML document"},
        {"namespace only", "<config xmlns=\"urn:example:config\">\n  <item name=\"a\"/>\n", "XML document"},
        {"well-formed to the end tag", "<config>\n  <item name=\"a\"/>\n  <item name=\"b\"/>\n</config>\n",
         "XML document"},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect/></svg>\n", "SVG image"},
        {"X3D", "<?xml version=\"1.0\"?>\n<X3D profile=\"Interchange\" version=\"3.3\"><Scene/></X3D>\n", "X3D model"},
        {"COLLADA", "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\"/>\n",
         "COLLADA model"},
        {"AMF", "<?xml version=\"1.0\"?>\n<amf unit=\"millimeter\"><object id=\"0\"/></amf>\n",
         "Additive Manufacturing File"},
        {"GML", "<?xml version=\"1.0\"?>\n<gml:FeatureCollection xmlns:gml=\"http://www.opengis.net/gml\"/>\n",
         "GML document"},
        {"MathML", "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>\n", "MathML document"},
        {"OPML", "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head/><body/></opml>\n", "OPML outline"},
        {"XLIFF", "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"/>\n",
         "XLIFF translation"},
        {"FictionBook", "<?xml version=\"1.0\"?>\n<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"/>\n",
         "FictionBook document"},
        {"Metalink 4", "<?xml version=\"1.0\"?>\n<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\"/>\n",
         "Metalink 4 document"},
        {"NZB", "<?xml version=\"1.0\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\"/>\n", "NZB document"},
        {"TCX", "<?xml version=\"1.0\"?>\n<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/"
                "TrainingCenterDatabase/v2\"/>\n",
         "Training Center XML"},
        {"XFDF", "<?xml version=\"1.0\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields/></xfdf>\n",
         "XFDF form data"},
        {"OWL in RDF", "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                       "  xmlns:owl=\"http://www.w3.org/2002/07/owl#\"/>\n",
         "OWL ontology"},
        {"RDF without OWL", "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>\n",
         "RDF document"},
        {"flat OpenDocument text",
         "<?xml version=\"1.0\"?>\n<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
         " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n",
         "Flat OpenDocument text"},
        {"flat OpenDocument spreadsheet",
         "<?xml version=\"1.0\"?>\n<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
         " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n",
         "Flat OpenDocument spreadsheet"},
        {"XBEL", "<?xml version=\"1.0\"?>\n<!DOCTYPE xbel PUBLIC \"+//IDN python.org//DTD XBEL 1.0//EN//XML\" "
                 "\"http://www.python.org/topics/xml/dtds/xbel-1.0.dtd\">\n<xbel version=\"1.0\"/>\n",
         "XBEL bookmarks"},
        {"Qt Designer", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>Form</class>\n</ui>\n",
         "Qt Designer form"},
        {"GtkBuilder", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<interface>\n  <requires lib=\"gtk\" version=\"4.0\"/>\n"
                       "</interface>\n",
         "GtkBuilder interface"},
        {"Glade", "<?xml version=\"1.0\"?>\n<glade-interface>\n  <widget class=\"GtkWindow\" id=\"w\"/>\n</glade-interface>\n",
         "Glade project"},
        {"JNLP", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<jnlp spec=\"1.0+\" codebase=\"http://example.com/\">\n",
         "JNLP file"},
        {"Dia shape", "<?xml version=\"1.0\"?>\n<shape xmlns=\"http://www.daa.com.au/~james/dia-shape-ns\">\n<name>A</name>\n",
         "Dia shape"},
        {"a shape of another namespace", "<?xml version=\"1.0\"?>\n<shape xmlns=\"urn:example:shapes\">\n<name>A</name>\n",
         "XML document"},
        {"TTX", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ttFont sfntVersion=\"\\x00\\x01\\x00\\x00\" ttLibVersion=\"4.38\">\n",
         "TrueType XML font"},
        {"Qt Linguist", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"de\">\n",
         "Qt Linguist translation"},
        {"XHTML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n"
                  " \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                  "<head><title>A</title></head>\n<body><p>Text</p></body>\n</html>\n",
         "XHTML document"},
        {"System Profiler report", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n<dict>\n"
                                   "<key>_SPCommandLineArguments</key>\n<array/>\n</dict>\n</array>\n</plist>\n",
         "Apple System Profiler report"},
        {"a root a dialect names, in another namespace",
         "<?xml version=\"1.0\"?>\n<math xmlns=\"urn:example:not-mathml\"><x/></math>\n", "XML document"},
    };
    // Rows to keep together when a dialect changes: shape and math each occur with their own
    // namespace and with a foreign one, and the foreign one has to fall back to a plain XML
    // document. The two RDF samples differ by the OWL namespace declaration. The two flat
    // OpenDocument samples have the same root and namespace, so the office:mimetype attribute is
    // what separates text from a spreadsheet.
    expectBest(cases, std::size(cases));
}

// ---- The shared classification --------------------------------------------------

TEST(TextFacts, ShortWindowsAreReadWithinTheirBytes) {
    // Windows cut at every length of a byte-order mark and a JSON or XML
    // opening, each in a buffer of exactly its size (the sanitizer build
    // reports a read past it: a JSON probe once looked past a bare mark).
    const std::string whole = "\xEF\xBB\xBF{\"a\": [1]}";
    // With the mark this string has 28 bytes and the JSON one has 13. Both must stay under 32,
    // because the first expectation in the loop relies on it for each length tried.
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>";
    for (const std::string& s : {whole, xml}) {
        // Runs from 0 to the full size inclusive, 14 windows for the JSON string and 29 for the
        // XML one. Length 0 is the empty window, where the data pointer may be null, and lengths 1
        // and 2 cut the byte-order mark itself.
        for (size_t n = 0; n <= s.size(); ++n) {
            const Bytes data(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
            // Neither a source nor a cache is given, so a probe has to answer from these n bytes,
            // with nothing further to read from and no classification left by an earlier call.
            const FIProbeInput in{nullptr, data.data(), static_cast<uint32_t>(n), nullptr};
            EXPECT_FALSE(FIProbeJson(in, "")) << n;  // under 32 bytes
            // Only the whole JSON string passes: at 12 bytes the closing brace is still missing,
            // at 3 bytes there is just the mark, and no cut of the XML string is JSON.
            EXPECT_EQ(FIProbeJson(in, "short"), s == whole && n == s.size()) << n;
            // This call and the three after it are made for the reads they do, and their answers
            // are dropped on purpose: whether a cut opening still counts as XML, HTML, C or short
            // text is not settled here. Expectations on them would tie this test to rules that the
            // tables above already cover.
            FIProbeXml(in, "");
            FIProbeHtml(in, "");
            FIProbeTextKind(in, "c");
            FIProbeText(in, "short");
        }
    }
}

TEST(TextFacts, CachedAndFreshClassificationsAgree) {
    // Every text probe answers the same with the identification's cache as
    // without one, whichever probe asks first: the cache's parts are made
    // on first use and must not depend on which probe made them.
    const char* const inputs[] = {
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>\n",
        "<!DOCTYPE html>\n<html><head><title>x</title></head><body></body></html>\n",
        "{\"type\": \"Feature\", \"geometry\": null, \"properties\": {}}\n",
        "#include <stdio.h>\nint main(void) {\n    return 0;\n}\n/* end of the file */\n",
        "Caf\xE9 cr\xE8me, na\xEFve fa\xE7" "ade, \xE0 la carte; a plain line of text.\n",
        "a,b,c\n1,2,3\n4,5,6\n7,8,9\n",
    };
    // The pairs overlap by design of the check: several share a function but differ in the
    // argument, so an answer stored for one argument and handed out for another would show. With
    // 12 pairs and 6 inputs the loops below make 72 caches and 864 comparisons. A new text probe,
    // or an argument that reads another part of the classification, needs a row here to be
    // covered.
    const struct {
        FIProbeFn fn;
        const char* arg;
    } probes[] = {
        {FIProbeText, "ascii"},    {FIProbeText, "utf8"},      {FIProbeText, "latin1"},
        {FIProbeText, "extended"}, {FIProbeHtml, ""},          {FIProbeXml, ""},
        {FIProbeXml, "svg"},       {FIProbeXmlRoot, "svg"},    {FIProbeJson, ""},
        {FIProbeJson, "geo"},      {FIProbeTextKind, "c"},     {FIProbeTextKind, "csv"},
    };
    for (const char* s : inputs) {
        const Bytes data = text(s);
        // Gives each pair its turn as the one that meets an empty cache. The order after it stays
        // that of the table, so what varies is the first call and not each possible sequence.
        for (size_t first = 0; first < std::size(probes); ++first) {
            // Declared inside the loop so that each turn starts empty; one moved outside would be
            // filled by the first turn and the later ones would test nothing new. It also belongs
            // to this input's bytes, and must not be carried over to another input. The probe
            // input keeps a pointer to it, so it has to outlive the calls below.
            FIContainerCache cache;
            const FIProbeInput cached{nullptr, data.data(), static_cast<uint32_t>(data.size()), &cache};
            const FIProbeInput fresh{nullptr, data.data(), static_cast<uint32_t>(data.size()), nullptr};
            // Called for its effect on the cache, with the answer ignored. The loop below asks
            // this pair again, so its answer from a filled cache is compared as well.
            probes[first].fn(cached, probes[first].arg);
            // The cached input keeps gathering parts from pair to pair, while the fresh one has no
            // cache and is worked out anew in each call, which makes it the reference. On a
            // mismatch the message gives the input, the argument that differed and the index of
            // the pair that went first; as some arguments are shared or empty, that index refers
            // to the order of the table.
            for (const auto& p : probes)
                EXPECT_EQ(p.fn(cached, p.arg), p.fn(fresh, p.arg)) << s << " / " << p.arg << " after " << first;
        }
    }
}

}  // namespace
