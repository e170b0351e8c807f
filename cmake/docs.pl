#!/usr/bin/perl
# Makes the operator's texts from their one source, the operator guide
# (docs/guide.md): the guide that the packages ship as README.md (without its
# source-tree parts), the example files it holds, and the man pages, whose
# templates take parts of it.
#
#   docs.pl --out DIR [--set NAME=VALUE]... [--expect FILE]... [--options TABLE] GUIDE.md [PAGE.in]...
#
# writes DIR/README.md, DIR/examples/FILE and DIR/man/PAGE. Markers in the
# guide are HTML comments on lines of their own:
#
#   <!-- source-tree --> ... <!-- /source-tree -->  only in the repository's copy
#   <!-- part NAME --> ... <!-- /part -->           taken by a page template's line "@part NAME@"
#   <!-- file NAME -->                              the fenced block that follows is the file NAME
#
# A template's @NAME@ is the value given with --set NAME=VALUE. Its lines
# "@synopsis@" and "@options@" are the usage and the options of the
# plugin's option table (plugin/option_table.h), its one source.
use strict;
use warnings;
use Cwd qw(abs_path);
use File::Basename qw(basename dirname);
use File::Path qw(make_path);
use Getopt::Long;

my ($out, %set, @expect, $table);
GetOptions('out=s' => \$out, 'set=s' => \%set, 'expect=s' => \@expect, 'options=s' => \$table) && defined $out &&
    @ARGV >= 1
    or die "usage: docs.pl --out DIR [--set NAME=VALUE]... [--expect FILE]... [--options TABLE] GUIDE.md [PAGE.in]...\n";
my ($readme, @pages) = @ARGV;

sub fail { die "docs.pl: $readme: @_\n" }

sub slurp {
    my ($path) = @_;
    open(my $in, '<', $path) or die "docs.pl: $path: $!\n";
    local $/;
    my $text = <$in>;
    return $text;
}

sub spew {
    my ($path, $text) = @_;
    make_path(dirname($path));
    open(my $o, '>', "$path.tmp") or die "docs.pl: $path: $!\n";
    print $o $text;
    close($o) or die "docs.pl: $path: $!\n";
    rename("$path.tmp", $path) or die "docs.pl: $path: $!\n";
}

# --- the guide's markers ---------------------------------------------------

my @lines = split /\n/, slurp($readme), -1;
pop @lines if @lines && $lines[-1] eq '';
my (@guide, %parts, %files, $tree, $part, $pending, $capture, $fence);
sub keep {
    my ($line) = @_;
    return if $tree;
    push @guide, $line;
    push @{$parts{$part}}, $line if defined $part;
}
for my $n (0 .. $#lines) {
    local $_ = $lines[$n];
    my $where = "line " . ($n + 1);
    if ($fence) {
        if (/^```/) {
            $fence = 0;
            undef $capture;
        } elsif (defined $capture) {
            $files{$capture} .= "$_\n";
        }
        keep($_);
        next;
    }
    if (/^```/) {
        $fence = 1;
        if (defined $pending) {
            $capture = $pending;
            undef $pending;
            # Blocks of one name follow each other in the file.
            $files{$capture} = exists $files{$capture} ? "$files{$capture}\n" : '';
        }
        keep($_);
        next;
    }
    if (/^\s*<!--\s*(.*?)\s*-->\s*$/) {
        my $marker = $1;
        if ($marker eq 'source-tree') {
            fail("$where: source-tree inside source-tree") if $tree;
            $tree = 1;
        } elsif ($marker eq '/source-tree') {
            fail("$where: /source-tree without source-tree") unless $tree;
            $tree = 0;
        } elsif ($marker =~ /^part\s+(\S+)$/) {
            fail("$where: part $1 inside part $part") if defined $part;
            fail("$where: a second part $1") if exists $parts{$1};
            $part = $1;
            $parts{$part} = [];
        } elsif ($marker eq '/part') {
            fail("$where: /part without part") unless defined $part;
            undef $part;
        } elsif ($marker =~ /^file\s+(\S+)$/) {
            $pending = $1;
        } else {
            fail("$where: unknown marker <!-- $marker -->");
        }
        next;
    }
    fail("$where: <!-- file $pending --> is not followed by a fenced block") if defined $pending && !/^\s*$/;
    keep($_);
}
fail("source-tree is not closed") if $tree;
fail("part $part is not closed") if defined $part;
fail("a fenced block is not closed") if $fence;
for my $name (@expect) {
    fail("no <!-- file $name --> block") unless exists $files{$name};
}

# --- the guide -------------------------------------------------------------

my $guide = join("\n", @guide) . "\n";
$guide =~ s/\n{3,}/\n\n/g;

# A path into the source tree means nothing to someone who has the package.
# The tree is the one this script is part of.
my $root = dirname(dirname(abs_path($0)));
opendir(my $dh, $root) or die "docs.pl: $root: $!\n";
my @folders = sort grep { !/^\./ && -d "$root/$_" } readdir($dh);
closedir($dh);
for my $folder (@folders) {
    # "folder/" alone, or followed by what the folder holds.
    while ($guide =~ /(?<![\w\/.-])(?:\.\/)?\Q$folder\E\/([\w.-]*)/g) {
        next if length $1 && !-e "$root/$folder/$1";
        fail("the guide names the source-tree path $& (put it into a source-tree part)");
    }
}

sub anchor {
    my ($title) = @_;
    $title = lc $title;
    $title =~ s/[^\w\- ]//g;
    $title =~ tr/ /-/;
    return $title;
}
my %anchors;
my $fenced = 0;
for (split /\n/, $guide) {
    $fenced = !$fenced if /^```/;
    $anchors{anchor($1)} = 1 if !$fenced && /^#+\s+(.*?)\s*$/;
}
while ($guide =~ /\]\(#([^)]*)\)/g) {
    fail("the guide links to #$1, a section it does not have") unless $anchors{$1};
}
spew("$out/README.md", $guide);
spew("$out/examples/$_", $files{$_}) for sort keys %files;

# --- markdown to roff ------------------------------------------------------

sub code_text {
    my ($s) = @_;
    $s =~ s/\\/\\e/g;
    $s =~ s/-/\\-/g;
    return $s;
}

# The inline forms the guide uses: `code`, **bold**, *italics*, links. Code
# is set in bold, and so needs no font of its own inside bold text.
sub inline {
    my ($s) = @_;
    my @code;
    $s =~ s/`([^`]*)`/push(@code, code_text($1)); "\x00" . $#code . "\x00"/ge;
    $s =~ s/\\/\\e/g;
    $s =~ s/\*\*(.+?)\*\*/'\fB' . ($1 =~ s|\x00(\d+)\x00|\x01$1\x01|gr) . '\fR'/gse;
    $s =~ s/(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])/\\fI$1\\fR/gs;
    $s =~ s/\[([^\]]+)\]\(#[^)]*\)/$1/g;
    $s =~ s/\[([^\]]+)\]\(([^)]+)\)/$1 <$2>/g;
    $s =~ s/\x00(\d+)\x00/\\fB$code[$1]\\fR/g;
    $s =~ s/\x01(\d+)\x01/$code[$1]/g;
    # Lines that begin with a control character would be read as requests.
    $s =~ s/^([.'])/\\&$1/mg;
    return $s;
}

sub cells {
    my ($row) = @_;
    $row =~ s/^\s*\|//;
    $row =~ s/\|\s*$//;
    my @cells = map { s/^\s+|\s+$//gr } split /(?<!\\)\|/, $row;
    s/\\\|/|/g for @cells;
    return @cells;
}

sub roff {
    my ($name, @md) = @_;
    my (@o, @para);
    my $gap = 0;
    my $flush = sub {
        return unless @para;
        push @o, '.PP' if $gap;
        push @o, inline(join("\n", @para));
        @para = ();
        $gap = 1;
    };
    my $i = 0;
    while ($i < @md) {
        local $_ = $md[$i];
        if (/[^\x20-\x7e\t]/) {
            fail("part $name: a character that is not printable ASCII: $_");
        }
        if (/^\s*$/ || /^\s*<!--.*-->\s*$/) {
            $flush->();
            $i++;
        } elsif (/^```/) {
            $flush->();
            my @code;
            $i++;
            while ($i < @md && $md[$i] !~ /^```/) {
                push @code, code_text($md[$i]) =~ s/^([.'])/\\&$1/r;
                $i++;
            }
            $i++;
            push @o, '.PP' if $gap;
            push @o, '.RS 4', '.EX', @code, '.EE', '.RE';
            $gap = 1;
        } elsif (/^(#+)\s+(.*?)\s*$/) {
            $flush->();
            push @o, '.SS ' . inline($2) =~ s/\\f[BIR]//gr;
            $gap = 0;
            $i++;
        } elsif (/^\|/) {
            $flush->();
            my @head = cells($md[$i]);
            $i += 2;
            while ($i < @md && $md[$i] =~ /^\|/) {
                my @c = cells($md[$i]);
                my $tag = $c[0] =~ s/`([^`]*)`/$1/gr;
                push @o, '.TP', '\fB' . inline($tag) . '\fR', inline($c[1] // '');
                for my $k (2 .. $#c) {
                    push @o, '.br', '\fI' . inline($head[$k]) . ':\fR ' . inline($c[$k]) if length $c[$k];
                }
                $i++;
            }
            push @o, '.PP';
            $gap = 0;
        } elsif (/^- (.*)$/) {
            $flush->();
            my @item = ($1);
            $i++;
            while ($i < @md && $md[$i] =~ /^  +(\S.*)$/) {
                push @item, $1;
                $i++;
            }
            push @o, '.IP \(bu 2', inline(join("\n", @item));
            $gap = 1;
            if ($i >= @md || $md[$i] =~ /^\s*$/ && ($i + 1 >= @md || $md[$i + 1] !~ /^- /)) {
                push @o, '.PP';
                $gap = 0;
            }
        } else {
            push @para, $_;
            $i++;
        }
    }
    $flush->();
    pop @o while @o && $o[-1] eq '.PP';
    return join("\n", @o);
}

# --- the plugin's option table ---------------------------------------------

# The entries X(id, letter, name, value, help) of the table, in its order.
sub option_table {
    my $text = slurp($table);
    $text =~ s/\\\n/ /g;
    my @options;
    my $string = qr/"(?:[^"\\]|\\.)*"/;
    while ($text =~ /\bX\(\s*(\w+)\s*,\s*(?:'(.)'|0)\s*,\s*"([^"]*)"\s*,\s*(nullptr|"[^"]*")\s*,\s*((?:$string\s*)+)\)/g) {
        my ($id, $letter, $name, $value, $help) = ($1, $2, $3, $4, $5);
        $value = $value eq 'nullptr' ? undef : $value =~ s/^"|"$//gr;
        $help = join('', map { s/^"|"$//gr } ($help =~ /($string)/g));
        $help =~ s/\\(.)/$1/g;
        fail("$table: option $name has no help") unless length $help;
        push @options, {id => $id, letter => $letter, name => $name, value => $value, help => $help};
    }
    die "docs.pl: $table: no option found\n" unless @options;
    return @options;
}

sub roff_text {
    my ($s) = @_;
    $s =~ s/\\/\\e/g;
    $s =~ s/-/\\-/g;
    $s =~ s/^([.'])/\\&$1/mg;
    return $s;
}

sub option_head {
    my ($o, $with_long) = @_;
    my $short = defined $o->{letter} ? '\fB\-' . $o->{letter} . '\fR' : undef;
    my $long = '\fB\-\-' . roff_text($o->{name}) . '\fR';
    my $value = defined $o->{value} ? ' \fI' . roff_text($o->{value}) . '\fR' : '';
    return ($short // $long) . $value unless $with_long;
    return join(', ', grep { defined } $short, $long) . $value;
}

sub synopsis {
    my @o = option_table();
    # Help and version have a form of their own, the page's next line. The
    # options that name the settings are one required choice.
    my @settings = map { option_head($_, 0) } grep { $_->{id} =~ /^kSettings/ } @o;
    my @words = ('(' . join(' | ', @settings) . ')');
    push @words, map { '[' . option_head($_, 0) . ']' }
        grep { $_->{id} !~ /^kSettings/ && $_->{id} ne 'kHelp' && $_->{id} ne 'kVersion' } @o;
    return ".B check_norvalix\n" . join("\n", @words);
}

sub options {
    my @o = option_table();
    my $tool = $set{NORVALIX_INSTALLED_TOOL} // die "docs.pl: \@options\@ needs --set NORVALIX_INSTALLED_TOOL=...\n";
    return join("\n",
        map { (".TP", option_head($_, 1), ucfirst(roff_text($_->{help} =~ s/\@INSTALLED_TOOL\@/$tool/gr)) . '.') } @o);
}

for my $page (@pages) {
    my $text = slurp($page);
    $text =~ s{^\@synopsis\@$}{synopsis()}me;
    $text =~ s{^\@options\@$}{options()}me;
    $text =~ s{^\@part (\S+)\@$}{
        exists $parts{$1} or die "docs.pl: $page: no part $1 in $readme\n";
        roff($1, @{$parts{$1}})
    }mge;
    $text =~ s{\@(\w+)\@}{
        exists $set{$1} or die "docs.pl: $page: \@$1\@ has no value (--set $1=...)\n";
        $set{$1}
    }ge;
    # Requests that follow each other need no .PP between them.
    $text =~ s/^\.PP\n(?=\.(?:SH|SS|TP|PP|IP) )//mg;
    $text =~ s/^\.PP\n(?=\.(?:SH|SS|PP)\b)//mg;
    spew("$out/man/" . basename($page, '.in'), $text);
}
