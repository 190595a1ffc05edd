#!/usr/bin/env python3
"""Gives the built-in genre table every real genre ID that the known facts allow.

usage: realids.py TABLE FACTS_DIR [--write]

The table keeps its shape (rows, levels, pre-order, row positions) so that stored check lists
keep their meaning. Real IDs and names come from FACTS_DIR:
  top-and-second-level.txt  the real top two levels with parent links
  observed.tsv              genres seen in real answers (depth, id, name, top-level searches)
Second-level rows take the real rows in order where a top-level genre has as many as ours,
else only the rows whose name matches one real row. A third-level row takes an observed ID
only when its name fits exactly one third-level row of the top-level genre it was seen under
and that row's parent already carries a real ID. Rows whose text other code and stored files
quote keep it. A row displaced by a real ID gets the next free number that is no known ID.
"""
import sys

# Rows that stay exactly as they are: node index -> row.
FIXED = {
    1: "1:2494:レディースファッション", 2: "2:37019:コート", 3: "2:50792:ジャケット",
    516: "1:41952:非常用食品", 1099: "2:3:その他", 2265: "2:16539:Wii U",
    3060: "2:5314:R&B", 3076: "2:5332:R&B", 3824: "2:48837:その他サービス",
}
# Names that other code quotes for rows whose real ID we set.
KEEP_NAME = {"721": "邦楽", "739": "洋楽", "47905": "その他サービス"}
# Spelling variants of the same second-level genre (our name -> real name).
ALIASES = {"パーティーグッズ": "パーティグッズ", "マタニティウェア": "マタニティウエア"}
# Observed third-level genres and the real second-level genre each one plainly belongs to
# (checked by hand: the name fits that parent only).
FITS = {
    "951": "939",  # カニ: 魚介類、海産物
    "1766": "1752", "1769": "1752", "48902": "1752",  # 乳液, 美容液, クレンジング: スキンケア
    "1774": "1772", "1777": "1772", "1798": "1772", "1800": "1772",  # アイシャドウ..: メイクアップ
    "1792": "1791", "46351": "1791",  # コンシーラー, ファンデーション: ベースメイク
    "2125": "2119", "2138": "2119",  # 知育玩具, ブロック: おもちゃ
    "3678": "3669",  # 布団: 布団、寝具
    "49224": "49218",  # こたつ布団: こたつ、こたつ用品
    "48015": "3653",  # マットレス: ベッド、マットレス
    "48040": "3604",  # カーテン: カーテン、ブラインド
    "16310": "16308",  # ヨガマット: ヨガ、ピラティス用品
    "32790": "4820",  # キャットタワー: 猫用品
    "14628": "4744", "15885": "4744",  # チョコレート, プリン: スイーツ、洋菓子
    "16004": "2161", "38153": "2161", "48838": "2161",  # game consoles: テレビゲーム
    "20330": "4081",  # 花の種: 種、種子
    "26222": "5300",  # 洗濯機: 生活家電
    "26308": "4740",  # エアコン: 冷暖房器具 空調家電
    "26425": "577",  # 乾電池: 電池、充電池
    "38053": "587",  # 電気ケトル: キッチン家電、調理家電
    "34852": "46311",  # トイレットペーパー: トイレ用品
    "41823": "41235",  # バイクウェア: バイク
    "44953": "2266",  # 生地: 手芸、ハンドクラフト
}
MAX_ID = 50792  # the table's largest ID stays the largest
MAX_BYTES = 42


def cp932_len(text):
    try:
        return len(text.encode("cp932"))
    except UnicodeEncodeError:
        return None


def read_rows(path):
    rows = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line:
            depth, gid, name = line.split(":", 2)
            rows.append([int(depth), gid, name])
    return rows


def tops_with_seconds(rows):
    tops = {}
    top = None
    for i, (depth, gid, _) in enumerate(rows):
        if depth == 0:
            top = gid
            tops[top] = []
        elif depth == 1:
            tops[top].append(i)
    return tops


def main():
    table_path, facts = sys.argv[1], sys.argv[2]
    rows = read_rows(table_path)
    real = read_rows(facts + "/top-and-second-level.txt")
    observed = []
    for n, line in enumerate(open(facts + "/observed.tsv", encoding="utf-8")):
        if n == 0:
            continue
        depth, gid, name, queries = line.rstrip("\n").split("\t")
        observed.append((int(depth), gid, name, set(queries.split(","))))
    known = {gid for _, gid, _ in real} | {o[1] for o in observed}
    for line in open(facts + "/second-level-unplaced.txt", encoding="utf-8"):
        if line.strip():
            known.add(line.split(":")[1])

    is_real = [False] * len(rows)
    wanted = {}  # row index -> (id, name)
    for i, (depth, gid, _) in enumerate(rows):
        is_real[i] = depth == 0
    ours, theirs = tops_with_seconds(rows), tops_with_seconds(real)
    unplaced = {}
    for top, seconds in ours.items():
        real_seconds = [real[j] for j in theirs[top]]
        if len(real_seconds) == len(seconds):
            pairs = zip(seconds, real_seconds)
        else:
            by_name = {r[2]: r for r in real_seconds}
            pairs = [(i, by_name[ALIASES.get(rows[i][2], rows[i][2])]) for i in seconds
                     if ALIASES.get(rows[i][2], rows[i][2]) in by_name]
            unplaced[top] = (len(seconds), len(real_seconds), len(pairs))
        for i, (_, gid, name) in pairs:
            wanted[i] = (gid, KEEP_NAME.get(gid, name))

    # Third level: an observed genre goes to the one row of its name whose parent now carries
    # the real ID of the second-level genre that the name plainly belongs to.
    parent_of = []
    stack = [None, None, None]
    for i, (depth, _, _) in enumerate(rows):
        stack[depth] = i
        parent_of.append(stack[depth - 1] if depth > 0 else None)
    parent_id = {i: wanted[i][0] if i in wanted else rows[i][1] for i in range(len(rows))}
    names = {gid: name for depth, gid, name, _ in observed if depth == 2}
    placed_ids = {gid for gid, _ in wanted.values()} | {r.split(":")[1] for r in FIXED.values()}
    for gid, parent in FITS.items():
        if gid in placed_ids or int(gid) > MAX_ID:
            continue
        matches = [i for i, r in enumerate(rows) if r[0] == 2 and r[2] == names[gid]
                   and parent_id[parent_of[i]] == parent and i not in FIXED]
        if len(matches) == 1:
            wanted[matches[0]] = (gid, names[gid])
            placed_ids.add(gid)
    for i, row in FIXED.items():
        wanted.pop(i, None)
        depth, gid, name = row.split(":", 2)
        assert rows[i] == [int(depth), gid, name], (i, rows[i])

    # Apply, then move every made-up ID that now collides to a free number.
    for i, (gid, name) in wanted.items():
        assert cp932_len(name) is not None and cp932_len(name) <= MAX_BYTES, name
        rows[i][1], rows[i][2] = gid, name
        is_real[i] = True
    # A row already right in the table (the ID and name seen together) is real as it stands.
    seen = {(o[1], o[2]) for o in observed} | {(r[1], r[2]) for r in real}
    for i, (_, gid, name) in enumerate(rows):
        is_real[i] = is_real[i] or (gid, name) in seen or (i in FIXED and gid in known)
    # A made-up ID that is another genre's real ID, or that a real ID now repeats, moves to
    # the next number that is no known ID: better no genre than the wrong one.
    real_ids = {rows[i][1] for i in range(len(rows)) if is_real[i]}
    used = {r[1] for r in rows}
    for i, row in enumerate(rows):
        if not is_real[i] and (row[1] in real_ids or row[1] in known):
            assert i not in FIXED, i
            n = int(row[1]) + 1
            while str(n) in used or str(n) in known:
                n += 1
            assert n < MAX_ID
            row[1] = str(n)
            used.add(row[1])
    assert len({r[1] for r in rows}) == len(rows)

    counts = [[0, 0], [0, 0], [0, 0]]
    for i, (depth, gid, _) in enumerate(rows):
        counts[depth][1] += 1
        counts[depth][0] += is_real[i]
    for depth, (real_count, total) in enumerate(counts):
        print("depth %d: %d of %d rows carry a real ID" % (depth, real_count, total))
    for top, (mine, theirs_n, placed) in sorted(unplaced.items()):
        print("top-level %s: %d second-level rows, %d real ones, %d placed by name"
              % (top, mine, theirs_n, placed))
    if "--write" in sys.argv:
        with open(table_path, "w", encoding="utf-8", newline="\n") as out:
            for depth, gid, name in rows:
                out.write("%d:%s:%s\n" % (depth, gid, name))


if __name__ == "__main__":
    main()
