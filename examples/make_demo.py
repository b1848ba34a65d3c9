#!/usr/bin/env python3
"""Writes a ready door directory: the demo's two networks in ECHOREQ.DAT,
their echo lists, an ANSI help file, a test caller's DOOR32.SYS and the two
netmail directories.

    examples/make_demo.py [DIR]

Without DIR it writes the repository's demo, examples/demo/. With DIR the
records name DIR's files by their absolute paths when those fit a record's
40-character fields (DIR of 24 characters at most, made absolute), and
otherwise relative to DIR ("lists/fidonet.na"), which works as well: the
door takes a relative path from its home directory, wherever the host starts
it. The script says which it wrote. The repository's demo always uses
relative paths, so that it works wherever the repository is checked out.

ECHOREQ.DAT is assembled byte by byte at the record offsets (225-byte
records, 16-bit little-endian integers, space-filled text fields), so the
file does not depend on the door's own encoder, and is made readable and
writable by its owner only, as the door makes its own: it holds the AreaFix
passwords. Running the demo door lowers the stored request allowances; run
this script again to get them back.
"""
import argparse
import os
import struct
import sys

RECORD_SIZE = 225
HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "demo")

# A record's path fields hold this many bytes.
PATH_WIDTH = 40
# The longest path a record names below the door directory.
LONGEST_NAME = max(len(name) for name in ("lists/fidonet.na", "lists/harbour.na",
                                           "netmail/fidonet/", "netmail/harbour/"))

HOLD = 896          # 0x0380: hold for pickup, local, kill-sent
CRASH_DIRECT = 1410  # 0x0582: crash, kill-sent, local, direct


def put_int(buf, offset, value):
    struct.pack_into("<h", buf, offset, value)


def put_text(buf, offset, width, text):
    data = text.encode("cp437")
    if len(data) > width:
        sys.exit(f"make_demo: {text!r} is longer than its {width}-byte field: choose a "
                 "shorter DIR")
    buf[offset:offset + width] = data.ljust(width, b" ")


def network_record(uplink, own, password, listing, attribute, sysop_security, name,
                   netmail, user_security, allowance):
    buf = bytearray(RECORD_SIZE)
    for i, value in enumerate(uplink):
        put_int(buf, 0 + 2 * i, value)     # UplinkZone, Net, Node, Point
    for i, value in enumerate(own):
        put_int(buf, 8 + 2 * i, value)     # OwnZone, Net, Node, Point
    put_text(buf, 16, 35, password)        # AreaFixPassword
    put_text(buf, 51, 40, listing)         # ListingPath
    put_int(buf, 91, attribute)            # NetmailAttribute
    put_int(buf, 93, sysop_security)       # SysopSecurity
    put_text(buf, 95, 40, name)            # NetworkName
    put_text(buf, 135, 40, netmail)        # NetmailPath
    put_int(buf, 175, user_security)       # UserSecurity
    buf[177] = allowance                   # RequestAllowance, a binary byte
    put_text(buf, 178, 47, "")             # Reserved
    return bytes(buf)


def records(prefix):
    return [
        network_record(uplink=(2, 2452, 250, 0), own=(2, 2452, 1701, 0), password="FIDOSECRET",
                       listing=prefix + "lists/fidonet.na", attribute=HOLD, sysop_security=100,
                       name="FidoNet", netmail=prefix + "netmail/fidonet/", user_security=10,
                       allowance=25),
        network_record(uplink=(21, 1, 100, 0), own=(21, 3, 150, 2), password="HARBOURPW",
                       listing=prefix + "lists/harbour.na", attribute=CRASH_DIRECT,
                       sysop_security=100, name="HarbourNet", netmail=prefix + "netmail/harbour/",
                       user_security=20, allowance=5),
    ]


# ---------------------------------------------------------------------------
# FidoNet zone 2 echo list: a backbone-style list, several hundred lines.

FIDO_INTERNATIONAL = [
    ("ADVENTURE", "Text adventures and interactive fiction"),
    ("ALT.BBS.DOORS", "BBS door games and utilities"),
    ("AMATEUR_RADIO", "Amateur radio: operating, licences, contests"),
    ("AMIGA", "Commodore Amiga users"),
    ("ANIME", "Japanese animation and comics"),
    ("AQUARIUM", "Tropical fish and aquarium keeping"),
    ("AREAFIX_HELP", "Help with AreaFix, FileFix and area management"),
    ("ASTRONOMY", "Amateur astronomy and telescopes"),
    ("ATARI_ST", "Atari ST, STE, TT and Falcon"),
    ("AUDIO", "Hi-fi, recording and audio equipment"),
    ("AVIATION", "Pilots, planes and air travel"),
    ("BASIC", "BASIC programming: QuickBASIC, PowerBASIC, FreeBASIC"),
    ("BBS_ADS", "Advertise your BBS here - no chatter"),
    ("BBS_CARNIVAL", "BBS software chat, all packages welcome"),
    ("BICYCLE", "Cycling for sport, travel and commuting"),
    ("BINKD", "The binkd mailer: setup and support"),
    ("BIRDING", "Bird watching and ornithology"),
    ("BOOKWORM", "Books, authors and reading"),
    ("C_ECHO", "C programming language"),
    ("CPP", "C++ programming"),
    ("CATS", "For cat lovers"),
    ("CHESS", "Chess: games, problems, correspondence play"),
    ("CLASSIC_COMPUTER", "Vintage computers and their restoration"),
    ("COOKING", "Recipes and kitchen talk"),
    ("CRASHMAIL", "CrashMail tosser support"),
    ("DIGITAL_PHOTO", "Digital photography"),
    ("DOGS", "Dog owners and breeders"),
    ("DOS_INTERNALS", "MS-DOS and compatible systems, programming and internals"),
    ("ELECTRONICS", "Hobby electronics, circuits and repair"),
    ("ENGLISH_TUTOR", "Practice your English with native speakers"),
    ("ESPERANTO", "Esperanto - la internacia lingvo"),
    ("FIDOGAZETTE", "The FidoGazette newsletter"),
    ("FIDONEWS", "FidoNews, the weekly newsletter of FidoNet (read only)"),
    ("FIDOTEST", "Test messages - anything goes, nothing stays"),
    ("FIDO_HISTORY", "The history of FidoNet and its people"),
    ("FN_SYSOP", "FidoNet sysops only - policy and operations"),
    ("FTSC_PUBLIC", "Discussion of FidoNet technical standards"),
    ("GARDENING", "Gardens, allotments and house plants"),
    ("GENEALOGY", "Family history research"),
    ("GOLDED", "GoldED and GoldED+ message editors"),
    ("GUITAR", "Guitar players: gear, technique, tabs"),
    ("HAM_TECH", "Amateur radio technical topics: antennas, homebrew"),
    ("HISTORY", "World history discussion"),
    ("HOME_BREW", "Beer, wine and cider brewing at home"),
    ("HUSKY", "The Husky tosser suite: hpt, htick and friends"),
    ("INTERNET", "The Internet and its services"),
    ("INTERBBS", "InterBBS games and leagues"),
    ("JAVA", "Java programming"),
    ("JOKES", "Clean jokes only please"),
    ("LINUX", "Linux for users and administrators"),
    ("LINUX_BBS", "Running a BBS on Linux"),
    ("MAILERS", "FidoNet mailers: binkd, BinkleyTerm, FrontDoor, Qico"),
    ("MEMORIES", "Nostalgia: the way we were"),
    ("MENSA", "Puzzles, brain teasers and logic"),
    ("MODELRAIL", "Model railways in every scale"),
    ("MOVIES", "Films and cinema"),
    ("MUSIC", "All kinds of music"),
    ("MYSTIC", "Mystic BBS software support"),
    ("NET_DEV", "Network and protocol development"),
    ("NODELIST", "Nodelist distribution and discussion"),
    ("OS2", "OS/2, eComStation and ArcaOS"),
    ("PASCAL", "Pascal programming: Turbo, Free Pascal, Delphi"),
    ("PHOTOGRAPHY", "Film photography and darkroom"),
    ("PHYSICS", "Physics and the sciences"),
    ("POLITICS", "Political discussion - keep it civil"),
    ("PUBLIC_KEYS", "Exchange of public encryption keys"),
    ("PYTHON", "Python programming"),
    ("RADIO_SCANNER", "Scanners and shortwave listening"),
    ("RETRO_GAMES", "Classic video and computer games"),
    ("SCIFI", "Science fiction books, film and television"),
    ("SECURITY", "Computer security and privacy"),
    ("SF_WRITING", "Writing science fiction and fantasy"),
    ("SPACE", "Spaceflight and space exploration"),
    ("SQUISH", "Squish message base format and tools"),
    ("SYNCHRONET", "Synchronet BBS software support"),
    ("SYSOP", "General sysop chatter, any network, any software"),
    ("TAGLINES", "Collect and swap taglines"),
    ("TALISMAN", "Talisman BBS software support"),
    ("TRAVEL", "Travel tips and stories"),
    ("TREKKERS", "Star Trek in all its forms"),
    ("UFO", "Unexplained phenomena"),
    ("UNIX", "Unix-like systems, shells and tools"),
    ("WEATHER", "Weather watching and forecasts"),
    ("WINDOWS", "Microsoft Windows help"),
    ("WINE", "Wine tasting and wine making"),
    ("WWIV", "WWIV BBS software support"),
    ("ZONE2_ELIST", "Zone 2 echo list updates (read only)"),
    ("ZONE2_SYSOP", "Zone 2 sysops: coordination and policy"),
]

REGIONS = [
    ("AT", "Austria"), ("BE", "Belgium"), ("CH", "Switzerland"), ("CZ", "Czech Republic"),
    ("DE", "Germany"), ("DK", "Denmark"), ("ES", "Spain"), ("FI", "Finland"),
    ("HU", "Hungary"), ("IT", "Italy"), ("NL", "the Netherlands"), ("NO", "Norway"),
    ("PL", "Poland"), ("PT", "Portugal"), ("RU", "Russia"), ("SE", "Sweden"),
    ("UA", "Ukraine"), ("UK", "the United Kingdom"),
]

REGIONAL_TOPICS = [
    ("GENERAL", "General chat in and about {}"),
    ("SYSOP", "Sysops of {} only"),
    ("NODELIST", "Nodelist segment and net news for {}"),
    ("FILES", "New file announcements from {}"),
    ("SALE", "Buy, sell and swap in {}"),
    ("TECH", "Computer help, in the language of {}"),
    ("LOCAL", "Local news and events in {}"),
]

# A few regions carry more than the common set.
REGIONAL_EXTRA = [
    ("UK.RAILWAY", "Railways of Britain, past and present"),
    ("UK.FOOTBALL", "Football from the Premier League to Sunday league"),
    ("NL.HAM", "Zendamateurs in Nederland"),
    ("DE.COMPUTER.RETRO", "Alte Rechner und ihre Pflege"),
    ("SE.POLITIK", "Politisk debatt"),
    ("FI.LINUX", "Linux suomeksi"),
    ("RU.FIDO.TECH", "Technical questions of Russian Fido"),
    ("RU.SYSOP", "Sysop talk for Russian nodes"),
    ("IT.HAM", "Radioamatori italiani"),
    ("PL.PROGRAMOWANIE", "Programowanie w kazdym jezyku"),
]


def fidonet_list():
    lines = [
        ";",
        "; FidoNet Zone 2 echomail backbone - areas available from 2:2452/250",
        "; Send requests to AreaFix at 2:2452/250 with your session password.",
        ";",
        "; Tag                Description",
        "; ------------------ -----------------------------------------------",
        "",
        "; International areas",
        "",
    ]
    for tag, description in FIDO_INTERNATIONAL:
        lines.append(f"{tag:<20}{description}")
    lines.append("")
    lines.append("; Areas with tags longer than 20 characters: the door matches the")
    lines.append("; first 20 characters of the tag.")
    lines.append("")
    lines.append("INTERNATIONAL.LANGUAGES Learning and teaching languages of the world")
    lines.append("RETRO_COMPUTING_HARDWARE Rebuilding, repairing and collecting old machines")
    lines.append("")
    for code, country in REGIONS:
        lines.append(f"; Regional areas: {country}")
        lines.append("")
        for topic, text in REGIONAL_TOPICS:
            lines.append(f"{code + '.' + topic:<20}{text.format(country)}")
        for tag, description in REGIONAL_EXTRA:
            if tag.startswith(code + "."):
                lines.append(f"{tag:<20}{description}")
        lines.append("")
    lines.append("; Long descriptions are cut at the edge of the caller's screen:")
    lines.append("FIDO_ARCHIVES       Archived traffic of closed areas, read only, "
                 "available on request from the moderator of the archive project")
    lines.append("")
    lines.append("; End of list")
    return lines


# ---------------------------------------------------------------------------
# HarbourNet (zone 21), a small othernet.

HARBOUR = [
    ("HBR_ANNOUNCE", "Network announcements (read only)"),
    ("HBR_GENERAL", "General chat for everyone"),
    ("HBR_SYSOPS", "Node and hub sysops"),
    ("HBR_BBSING", "Calling boards, finding boards, telnet tips"),
    ("HBR_RETRO", "Retro computing and consoles"),
    ("HBR_CODE", "Programming in any language"),
    ("HBR_LINUX", "Linux and BSD on the desktop and in the closet"),
    ("HBR_DOORS", "Door games and door writing"),
    ("HBR_ART", "ANSI and ASCII art, with a gallery thread"),
    ("HBR_MUSIC", "Tracker music, demos, chiptunes"),
    ("HBR_GAMES", "Board games, card games, tabletop"),
    ("HBR_HAM", "Amateur radio operators"),
    ("HBR_NEWS", "World news and discussion"),
    ("HBR_BOOKS", "What are you reading?"),
    ("HBR_TEST", "Test area - posts expire after a week"),
    ("HBR_FILES", "File echo announcements"),
    ("HBR_NODELIST", "Nodelist changes and applications"),
    ("HBR_WEATHER", "Local weather reports from the nodes"),
]


def harbour_list():
    lines = ["HarbourNet (zone 21) echo areas", "===============================", ""]
    for tag, description in HARBOUR:
        lines.append(f"{tag:<20}{description}")
    lines.append("")
    lines.append("Request areas from the hub at 21:1/100.")
    return lines


# ---------------------------------------------------------------------------
# The help file, in ANSI colour with a box of code page 437 lines.

ESC = "\x1b"


def sgr(*codes):
    return ESC + "[" + ";".join(str(c) for c in codes) + "m"


def help_file():
    width = 76
    top = "\u2554" + "\u2550" * (width - 2) + "\u2557"
    bottom = "\u255a" + "\u2550" * (width - 2) + "\u255d"

    def boxed(text, colour):
        inner = f" {text}".ljust(width - 2)
        return (sgr(0, 1, 34) + "\u2551" + colour + inner + sgr(0, 1, 34) + "\u2551" + sgr(0))

    white, cyan, yellow, green = sgr(0, 1, 37), sgr(0, 36), sgr(0, 1, 33), sgr(0, 32)
    lines = [
        sgr(0, 1, 34) + top + sgr(0),
        boxed("ECHOREQ - request echomail areas from this BBS's uplinks", white),
        sgr(0, 1, 34) + bottom + sgr(0),
        "",
        yellow + " Main menu" + sgr(0),
        cyan + "   Pick a network to see what its uplink carries.  Each network has an",
        cyan + "   allowance of requests; when it is used up the sysop is told by netmail.",
        "",
        yellow + " Network menu" + sgr(0),
        green + "   2" + cyan + "  View the whole echo list, one page at a time.",
        green + "   3" + cyan + "  Search it: HAM finds every line with a word starting with ham.",
        green + "   4" + cyan + "  Request an area by its tag, e.g. " + white + "LINUX_BBS" + cyan + ".",
        "",
        yellow + " At a listing prompt" + sgr(0),
        cyan + "   type a tag to request it on the spot, " + white + "QUIT" + cyan
        + " to leave the list, or press",
        white + "   ENTER" + cyan + " to see the next page.",
        "",
        cyan + "   Requests are sent as netmail to the uplink's AreaFix robot; the new",
        cyan + "   area shows up after the next mail exchange." + sgr(0),
    ]
    return lines


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    os.fchmod(descriptor, mode)
    with os.fdopen(descriptor, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(
        prog="make_demo.py",
        description="Writes a ready ECHOREQ door directory with the demo's two networks, "
                    "their echo lists, a help file, a test caller's node1/DOOR32.SYS and the "
                    "netmail directories.",
        epilog="A record's paths hold 40 characters: the records name DIR's files by their "
               "absolute paths when DIR (made absolute) has 24 characters at most, and "
               "relative to DIR otherwise; the door takes relative paths from its home "
               "directory, so both work wherever the host starts the door.")
    parser.add_argument("dir", nargs="?", metavar="DIR",
                        help="the door directory to write (default: the repository's "
                             "examples/demo, named relative to the repository root)")
    args = parser.parse_args()
    note = None
    if args.dir:
        target = args.dir
        prefix = os.path.abspath(args.dir).rstrip("/") + "/"
        if len(prefix) + LONGEST_NAME > PATH_WIDTH:
            note = (f"make_demo: {prefix} has {len(prefix)} characters, too many for absolute "
                    f"paths in the records' {PATH_WIDTH}-character fields: the records name "
                    "the files relative to the door directory (lists/fidonet.na), and the door "
                    "takes them from its home directory")
            prefix = ""
    else:
        target, prefix = DEMO, ""
    # Everything is made before anything is written: a DIR too long for the
    # records' fields leaves nothing behind.
    data = b"".join(records(prefix))
    # The backbone list comes in DOS line breaks, the othernet list in Linux
    # ones: the door reads both.
    files = {
        "lists/fidonet.na": "".join(line + "\r\n" for line in fidonet_list()).encode("cp437"),
        "lists/harbour.na": "".join(line + "\n" for line in harbour_list()).encode("cp437"),
        "Echoreq.hlp": "".join(line + "\r\n" for line in help_file()).encode("cp437"),
    }
    # A test caller for trying the door over a socket: comm type 2 with no
    # descriptor (-1) means the standard streams.
    door32 = ["2", "-1", "38400", "ECHOREQ Demo BBS", "2", "Test Caller", "tester", "20", "60",
              "1", "1"]
    files["node1/DOOR32.SYS"] = "".join(line + "\r\n" for line in door32).encode("cp437")
    for network in ("fidonet", "harbour"):
        # The netmail directories must exist. The empty 1.msg is for
        # crashmail, which keeps the first message of a *.msg area for itself
        # and never sends it.
        files[f"netmail/{network}/1.msg"] = b""
    if target == DEMO:
        # What the door writes into the demo stays out of the repository.
        for network in ("fidonet", "harbour"):
            files[f"netmail/{network}/.gitignore"] = b"*\n!.gitignore\n!1.msg\n"
        files[".gitignore"] = b"/ECHOREQ.ERR\n/ECHOREQ.tmp\n/echoreq.tmp\n/ECHOREQ.LOG\n/ECHOREQ.MRK\n"
        files[".gitattributes"] = b"ECHOREQ.DAT binary\n*.na -text\n*.hlp -text\n"
    write(os.path.join(target, "ECHOREQ.DAT"), data, 0o600)
    for name, content in files.items():
        write(os.path.join(target, name), content)
    if note:
        print(note)
    print(f"make_demo: wrote the door directory {target}")


if __name__ == "__main__":
    main()
